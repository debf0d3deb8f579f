/*
 * Holds the sticker catalogue and the widget that shows one sticker. The ids built for the panel's
 * sets also feed the lookup of known ids, and that lookup decides whether StickerImage loads a
 * picture at all. Painting then depends only on whether an image was loaded, so an unknown id and
 * a failed load end in the same placeholder.
 */
#include "Stickers.h"

#include "ui/kit/Icons.h"
#include "ui/kit/NetworkImages.h"
#include "ui/kit/Theme.h"

#include <QPainter>

namespace quillo::ui {

namespace {

QStringList idsOf(const QString &prefix)
{
    QStringList ids;
    // The moods fix the display order within a set: "girl" yields "girl_hi", "girl_angry" and so
    // on.
    for (const char *mood : {"hi", "angry", "good", "eat", "kiss", "love", "thanks", "night"})
        ids.append(prefix + QLatin1Char('_') + QLatin1String(mood));
    return ids;
}

} // namespace

const QList<StickerSet> &stickerSets()
{
    static const QList<StickerSet> sets = {
        {QStringLiteral("여친"), idsOf(QStringLiteral("girl"))},
        {QStringLiteral("아이"), idsOf(QStringLiteral("kid"))},
        {QStringLiteral("토끼"), idsOf(QStringLiteral("bunny"))},
    };
    return sets;
}

const QSet<QString> &knownStickers()
{
    static const QSet<QString> known = [] {
        QSet<QString> ids;
        for (const StickerSet &set : stickerSets())
            ids.unite(QSet<QString>(set.ids.begin(), set.ids.end()));
        // These ids belong to no set from stickerSets(), yet StickerImage still draws them.
        for (const char *old : {"cat_hi", "cat_thanks", "cat_ok", "cat_lol", "cat_love", "cat_sad", "cat_angry",
                                "cat_wow"})
            ids.insert(QLatin1String(old));
        return ids;
    }();
    return known;
}

QString stickerPath(const QString &id)
{
    return QStringLiteral(":/assets/stickers/") + id + QStringLiteral(".webp");
}

StickerImage::StickerImage(const QString &id, int side, QWidget *parent)
    : QWidget(parent)
    , _id(id)
{
    setFixedSize(side, side);
    if (knownStickers().contains(id))
        _image = packagedImage(stickerPath(id));
}

void StickerImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!_image.isNull()) {
        // Scales to the widget while keeping proportions: a 200x100 picture in a 120 square
        // becomes 120x60, drawn 30 pixels from the top.
        const QSize fitted = _image.size().scaled(size(), Qt::KeepAspectRatio);
        painter.drawImage(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
                          _image);
        return;
    }
    const QFont font = unitFont(12);
    const int textHeight = QFontMetrics(font).height();
    // Centres the 40 pixel icon, a 4 pixel gap and the text as one block: height 120 and text 16
    // give top 30, with the text at 74.
    const int top = (height() - 40 - 4 - textHeight) / 2;
    paintIcon(painter, Icon::emoticon, QRectF((width() - 40) / 2.0, top, 40, 40), theme::muted);
    painter.setFont(font);
    painter.setPen(theme::muted);
    painter.drawText(QRect(0, top + 44, width(), textHeight), Qt::AlignHCenter, QStringLiteral("이모티콘"));
}

} // namespace quillo::ui

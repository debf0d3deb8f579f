/*
 * Measures and paints the rows of the chat's message list: date and notice lines, and messages
 * with bubble, sender, time and unread count. geometry() keeps what _compute() works out under the
 * item's key, sizeHint() takes the height from it, and paint() draws into the same rectangles,
 * moved to where the row stands. Measuring and painting must therefore agree on fonts, paddings
 * and the order in which message kinds are tested. Text layouts and scaled pixmaps are cached as
 * well. setWidth() has to come before the view asks for sizes, and forget() after a message
 * changes under an unchanged key.
 */
#include "MessageDelegate.h"

#include "media/LocalFiles.h"
#include "service/chat/ChatService.h"
#include "shared/MediaRules.h"
#include "ui/chat/ChatIcons.h"
#include "ui/chat/ChatMedia.h"
#include "ui/chat/EmojiData.h"
#include "ui/kit/BubbleColors.h"
#include "ui/kit/CharacterAvatar.h"
#include "ui/kit/Icons.h"
#include "ui/kit/NetworkImages.h"
#include "ui/kit/Stickers.h"
#include "ui/kit/TextLines.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Views.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace quillo::ui {

using service::ChatMessage;
using service::ChatRoom;

namespace {

const QColor timeGrey{0x8E, 0x8E, 0x8E};
const QColor deletedBorder{0x24, 0x20, 0x18};

constexpr int avatarSide = 40;
// Separates the avatar from the bubble, and the bubble from the column that holds name, unread
// count and time.
constexpr int gap = 6;
constexpr int nameMax = 96;
constexpr int stickerSide = 120;
constexpr int fileWidth = 240;

// _compute() measures with these fonts and the paint methods draw with them, so a size changed
// here stays consistent; a different font set in one place alone would make text overflow its
// rectangle.
QFont bodyFont() { return unitFont(15); }
QFont bigEmojiFont() { return unitFont(40); }
QFont moreFont() { return unitFont(13, QFont::Bold); }

// A count of one to three gets the large font and no bubble fill; zero, or four and more, takes
// the ordinary text path. _textLayout() and _compute() both ask here, so font and geometry agree.
bool isBigEmoji(const ChatMessage &message)
{
    const int count = emojiOnlyCount(message.body);
    return count >= 1 && count <= 3;
}
QFont timeFont() { return unitFont(11); }
QFont unreadFont() { return unitFont(12, QFont::Bold); }
QFont nameFont() { return unitFont(12); }
QFont dateFont() { return unitFont(12); }
QFont deletedFont()
{
    QFont font = unitFont(14);
    font.setItalic(true);
    return font;
}
QFont fileNameFont() { return unitFont(14, QFont::DemiBold); }
QFont fileDetailFont() { return unitFont(12); }

// Accepts a JSON number or a number written as text, so 640 and "640" both give 640. A missing,
// unreadable, zero, negative or infinite value gives 1.0, so the size functions can divide by the
// result.
double numberOf(const ChatMessage &message, const char *key)
{
    const QJsonValue value = message.extra.value(QLatin1String(key));
    bool ok = false;
    const double number = value.isDouble() ? value.toDouble() : value.toString().toDouble(&ok);
    if (value.isDouble())
        ok = true;
    return ok && number > 0 && std::isfinite(number) ? number : 1.0;
}

QString deletedText() { return QStringLiteral("삭제된 메시지입니다"); }

// The text laid out in lines of at most `maxWidth`, long words broken anywhere.
std::shared_ptr<QTextLayout> layOut(const QString &text, const QFont &font, int maxWidth)
{
    // QTextLayout breaks a line at a line separator, not at a newline character, so the message's
    // own line breaks would be lost without this.
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    auto layout = std::make_shared<QTextLayout>(shown, font);
    QTextOption option;
    option.setAlignment(Qt::AlignLeft);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layOutWrapped(*layout, qMax(1, maxWidth));
    return layout;
}

// Uses the natural width, which is what the characters take up; the line's own width is the wrap
// width and would make a one-word bubble as wide as a long one. Rounding up keeps the last
// fraction of a pixel: 83.2 becomes 84.
QSize layoutSize(const QTextLayout &layout)
{
    qreal width = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        width = qMax(width, layout.lineAt(i).naturalTextWidth());
    return QSize(int(std::ceil(width)), int(std::ceil(layout.boundingRect().height())));
}

ChatIcon fileIconOf(const QString &name)
{
    switch (media::fileIcon(name)) {
    case media::FileIcon::pdf: return ChatIcon::pdf;
    case media::FileIcon::image: return ChatIcon::image;
    case media::FileIcon::movie: return ChatIcon::movie;
    case media::FileIcon::audio: return ChatIcon::audio;
    case media::FileIcon::archive: return ChatIcon::archive;
    case media::FileIcon::table: return ChatIcon::table;
    case media::FileIcon::slides: return ChatIcon::slides;
    case media::FileIcon::document: return ChatIcon::document;
    case media::FileIcon::file: return ChatIcon::file;
    }
    // Reached when no case matches. With no default label in the switch, compilers can warn about
    // an enumerator that has no case yet.
    return ChatIcon::file;
}

QString fileName(const ChatMessage &message)
{
    const QString name = message.extraText(QStringLiteral("name"));
    return name.isEmpty() ? QStringLiteral("파일") : name;
}

// The size may be a JSON number or text; text that is no whole number gives 0.
qint64 fileSize(const ChatMessage &message)
{
    const QJsonValue value = message.extra.value(QStringLiteral("size"));
    if (value.isDouble())
        return qint64(value.toDouble());
    return value.toString().toLongLong();
}

} // namespace

QString moreText()
{
    return QStringLiteral("전체 보기");
}

// Scales the photo to 220 wide, then limits the height to 80 to 300. 4000x3000 gives 220x165;
// 1000x2000 would be 440 high, so it becomes 150x300; 2000x400 would be 44 high and gets 80. Where
// a limit changes the proportions, painting fills the bubble and crops the overhang.
QSize photoBubbleSize(const ChatMessage &message)
{
    const double w = numberOf(message, "w");
    const double h = numberOf(message, "h");
    double width = 220;
    double height = 220 * h / w;
    if (height > 300) {
        height = 300;
        width = qBound(100.0, w * 300 / h, 220.0);
    }
    if (height < 80)
        height = 80;
    return QSize(qRound(width), qRound(height));
}

// The longer side becomes 150, for small pictures too, and the shorter one is at least 48: 300x100
// gives 150x50, while 500x100 gives 150x48 instead of 30. The picture is later fitted whole inside
// this box.
QSize emoticonBubbleSize(const ChatMessage &message)
{
    const double w = numberOf(message, "w");
    const double h = numberOf(message, "h");
    const double m = qMax(w, h);
    return QSize(qRound(qBound(48.0, w * 150 / m, 150.0)), qRound(qBound(48.0, h * 150 / m, 150.0)));
}

// The model and the downloads hash are read without a null check and must outlive their use here.
// The chat service may be null: pictures are then not drawn and defaults stand in. With a service,
// the media store must be there too. The clock started here picks the frame of animated pictures.
MessageDelegate::MessageDelegate(const MessageModel *model, service::ChatService *chat, ChatMedia *media,
                                 const QHash<QString, double> *downloads, QObject *parent)
    : QStyledItemDelegate(parent)
    , _model(model)
    , _chat(chat)
    , _media(media)
    , _downloads(downloads)
{
    _clock.start();
}

// Only the text layouts are dropped. A cached geometry carries the width it was computed for, so
// geometry() replaces it by itself when the widths differ.
void MessageDelegate::setWidth(int width)
{
    if (width == _width)
        return;
    _width = width;
    _layouts.clear();
}

// Needed when a message's text, kind, deleted state or sender name changes, since the key and
// width alone would still match the old entry. A last row past the end is tolerated; the first
// must be a valid row. Pixmaps stay, being keyed by picture and not by message.
void MessageDelegate::forget(int first, int last)
{
    for (int row = first; row <= last && row < _model->rowCount(); ++row) {
        const QString key = _model->item(row).key();
        _heights.remove(key);
        _layouts.remove(key);
    }
}

// The one place here that drops the pixmaps. Network avatars are stored at the screen's pixel
// ratio under a key that does not include it, so this is also what gets them scaled again for
// another ratio.
void MessageDelegate::forgetAll()
{
    _heights.clear();
    _layouts.clear();
    _pixmaps.clear();
}

// Returns the layout made for this item at this width, laying the text out when none is cached or
// the cached one has another width. Both sides of the comparison use at least 1, as layOut() does,
// so a tiny width still finds its entry.
std::shared_ptr<QTextLayout> MessageDelegate::_textLayout(const MessageItem &item, int maxWidth) const
{
    const QString key = item.key();
    if (std::shared_ptr<QTextLayout> *cached = _layouts.object(key)) {
        if ((*cached)->lineCount() > 0 && qRound((*cached)->lineAt(0).width()) == qMax(1, maxWidth))
            return *cached;
    }
    auto layout = layOut(item.message.body, isBigEmoji(item.message) ? bigEmojiFont() : bodyFont(), maxWidth);
    // The cache owns the heap-allocated pointer and may discard it at any later insert. Callers
    // get their own shared pointer, so a layout in use survives that.
    _layouts.insert(key, new std::shared_ptr<QTextLayout>(layout));
    return layout;
}

RowGeometry MessageDelegate::geometry(int row) const
{
    const MessageItem &item = _model->item(row);
    // This reference stays valid through _compute(), which fills the layout cache but adds nothing
    // to _heights.
    Cached &cached = _heights[item.key()];
    if (cached.width != _width) {
        cached.geometry = _compute(item);
        cached.width = _width;
    }
    return cached.geometry;
}

// Works out a row's rectangles with the row's top-left corner as origin. Nothing here depends on
// the unread count, so a changed count needs a repaint but no new geometry.
RowGeometry MessageDelegate::_compute(const MessageItem &item) const
{
    RowGeometry g;
    // A date row needs just its height; _paintDate() places the text and the rules itself.
    if (item.isDate) {
        g.height = 14 + QFontMetrics(dateFont()).height() + 14;
        return g;
    }
    const ChatMessage &message = item.message;
    const bool showSender = !item.own && item.firstOfRun;
    const QFontMetrics timeMetrics(timeFont());
    const QFontMetrics unreadMetrics(unreadFont());
    const QFontMetrics nameMetrics(nameFont());
    const int timeWidth = timeMetrics.horizontalAdvance(timeText(message.time));
    // The column beside the bubble is as wide as its widest part. Room for two digits is kept even
    // when nothing is unread, so the bubble does not change width as people read. A shown name can
    // widen the column up to nameMax.
    int metaWidth = qMax(timeWidth, unreadMetrics.horizontalAdvance(QStringLiteral("99")));
    if (showSender) {
        const QString name = _model->room().sender(message).name;
        metaWidth = qMax(metaWidth, qMin(nameMax, nameMetrics.horizontalAdvance(name)));
    }

    const int content = _width - 2 * sidePadding;
    const int bubbleLeft = item.own ? 0 : avatarSide + gap;
    // The bubble gets what avatar, gaps and column leave, but at most 78% of the content and at
    // least 60. With content 360 and a column of 50, another person's message may take 360 - 46 -
    // 6 - 50 = 258, an own one 280 instead of 304.
    int maxBubble = content - bubbleLeft - gap - metaWidth;
    maxBubble = qMax(60, qMin(maxBubble, int(content * 0.78)));

    QSize bubble;
    // Deleted is tested first, so a removed photo or file shows the notice and not its old
    // content. _paintMessage() tests the kinds in the same order; a different order there would
    // draw one kind into another's rectangles.
    if (message.deleted) {
        const int textWidth = QFontMetrics(deletedFont()).horizontalAdvance(deletedText());
        bubble = QSize(qMin(maxBubble, 12 + 15 + 6 + textWidth + 12), 40);
        // Until they are moved at the end, the text, detail and more rectangles are relative to
        // the bubble. This one starts after padding 12, icon 15 and space 6; in a narrow bubble it
        // shrinks and the painter elides the text.
        g.text = QRect(12 + 15 + 6, 0, bubble.width() - 12 - 15 - 6 - 12, 40);
    } else if (message.isImage()) {
        bubble = photoBubbleSize(message);
    } else if (message.isSticker()) {
        bubble = QSize(stickerSide, stickerSide);
    } else if (message.isEmoticon()) {
        bubble = emoticonBubbleSize(message);
    } else if (message.isFile()) {
        const int width = qMin(fileWidth, maxBubble);
        // Padding 10, icon tile 42, space 10 and padding 10 come off: a bubble of 240 leaves 168
        // for the name.
        const int textWidth = width - 10 - 42 - 10 - 10;
        const QStringList lines = wrappedLines(fileName(message), fileNameFont(), textWidth, 2);
        const int nameHeight = int(lines.size()) * QFontMetrics(fileNameFont()).height();
        const int detailHeight = QFontMetrics(fileDetailFont()).height();
        // The tile sets the least height, and a shorter text block is centred beside it. With a
        // name line of 17 and a detail line of 15 the block is 34, so inner is 42, the bubble 62
        // high and the text starts at 14. Two name lines make 51, the bubble 71 and the start 10.
        const int inner = qMax(42, nameHeight + 2 + detailHeight);
        bubble = QSize(width, 10 + inner + 10);
        const int top = 10 + (inner - nameHeight - 2 - detailHeight) / 2;
        g.text = QRect(10 + 42 + 10, top, textWidth, nameHeight);
        g.detail = QRect(10 + 42 + 10, top + nameHeight + 2, textWidth, detailHeight);
    } else {
        // Kept in the geometry because the painter must ask for the layout with this same width;
        // 24 is the padding of 12 on both sides.
        g.wrap = maxBubble - 24;
        const std::shared_ptr<QTextLayout> layout = _textLayout(item, g.wrap);
        QSize text = layoutSize(*layout);
        if (isBigEmoji(message)) {
            g.bigEmoji = true;
            bubble = text;
            g.text = QRect(QPoint(), text);
        } else {
            int moreHeight = 0;
            if (layout->lineCount() > foldAfterLines) {
                // A long text is cut at the bottom of its last folded line, and a line for the "전체
                // 보기" label is added below. The layout still holds the whole text, so the width
                // counts hidden lines too. foldedLines must not exceed foldAfterLines + 1, or the
                // line asked for may not exist.
                const QTextLine last = layout->lineAt(foldedLines - 1);
                text.setHeight(int(std::ceil(last.y() + last.height())));
                moreHeight = 6 + QFontMetrics(moreFont()).height();
            }
            bubble = QSize(qMin(maxBubble, text.width() + 24), qMax(40, text.height() + moreHeight + 16));
            g.text = QRect(12, (bubble.height() - text.height() - moreHeight) / 2, bubble.width() - 24, text.height());
            if (moreHeight > 0)
                g.more = QRect(12, g.text.bottom() + 1 + 6, bubble.width() - 24, moreHeight - 6);
        }
    }

    const int top = showSender ? 10 : 3;
    const int nameHeight = nameMetrics.height();
    const int unreadHeight = unreadMetrics.height();
    const int timeHeight = timeMetrics.height();
    const int column = showSender ? nameHeight + 4 + unreadHeight + timeHeight : unreadHeight + timeHeight;
    // A small bubble can be lower than the avatar or the column beside it; the tallest of them
    // decides the row, or they would run into the next one.
    const int body = std::max({bubble.height(), showSender ? avatarSide : 0, column});

    if (item.own) {
        g.bubble = QRect(_width - sidePadding - bubble.width(), top, bubble.width(), bubble.height());
        const int right = g.bubble.left() - gap;
        // QRect::bottom() is the last row of pixels inside, hence the + 1 to get the edge. Time
        // ends level with the bubble and the unread count stands on top of it.
        const int bottom = g.bubble.bottom() + 1;
        g.time = QRect(right - metaWidth, bottom - timeHeight, metaWidth, timeHeight);
        g.unread = QRect(right - metaWidth, g.time.top() - unreadHeight, metaWidth, unreadHeight);
    } else {
        if (showSender)
            g.avatar = QRect(sidePadding, top, avatarSide, avatarSide);
        g.bubble = QRect(sidePadding + bubbleLeft, top, bubble.width(), bubble.height());
        const int left = g.bubble.right() + 1 + gap;
        // Under a name the unread count hangs from the top, so a low bubble may not pull the time
        // up into it. With name 15, unread 15 and time 14 the column is 48: beside a bubble of 40
        // the time spans 34 to 48, right below the count, which ends at 34.
        const int bottom = top + qMax(bubble.height(), column);
        g.time = QRect(left, bottom - timeHeight, metaWidth, timeHeight);
        if (showSender) {
            g.name = QRect(left, top, qMin(nameMax, metaWidth), nameHeight);
            g.unread = QRect(left, top + nameHeight + 4, metaWidth, unreadHeight);
        } else {
            g.unread = QRect(left, g.time.top() - unreadHeight, metaWidth, unreadHeight);
        }
    }
    // Moves the inner rectangles from the bubble's corner to the row's. Unused ones stay empty
    // when moved, so the isEmpty() tests while painting still hold.
    g.text.translate(g.bubble.topLeft());
    g.detail.translate(g.bubble.topLeft());
    g.more.translate(g.bubble.topLeft());
    g.height = top + body + 3;
    return g;
}

// Tells whether any row in the range still changes by itself: an animated picture, or one that is
// fading in. Failed pictures and stills past their fade need no further frames. Both ends of the
// range are clamped to existing rows.
bool MessageDelegate::needsFrames(int first, int last) const
{
    if (!_chat)
        return false;
    for (int row = qMax(0, first); row <= last && row < _model->rowCount(); ++row) {
        const MessageItem &item = _model->item(row);
        if (item.isDate || !(item.message.isImage() || item.message.isEmoticon()))
            continue;
        // Has to be the address the picture is painted from, or the state looked up here would be
        // another picture's; photos are painted with true as well.
        const QString url = _chat->mediaUrl(item.message, item.message.isImage());
        if (!_media->has(url))
            continue;
        const ChatPicture picture = _media->picture(url);
        if (picture.state == ChatPicture::State::ready
            && (picture.animated() || picture.shownFor.elapsed() < ChatMedia::fadeMs))
            return true;
    }
    return false;
}

// The option is ignored: the width is the one given to setWidth(), which the geometry is computed
// for.
QSize MessageDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    return QSize(_width, geometry(index.row()).height);
}

void MessageDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const MessageItem &item = _model->item(index.row());
    // The paint methods leave pens, fonts and, for a message on its way, a lowered opacity behind;
    // the restore at the end keeps these out of the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (item.isDate)
        _paintDate(*painter, option.rect, item);
    else
        _paintMessage(*painter, option.rect, item, geometry(index.row()));
    painter->restore();
}

void MessageDelegate::_paintDate(QPainter &p, const QRect &row, const MessageItem &item) const
{
    // The unread marker wins over a line of text the item carries, and the date is used when there
    // is neither.
    const QString text = item.unreadLine ? unreadLineText() : !item.line.isEmpty() ? item.line : dateLineText(item.day);
    const QFont font = dateFont();
    const QFontMetrics metrics(font);
    const int textWidth = metrics.horizontalAdvance(text);
    const int centre = row.center().y();
    const int left = row.left() + sidePadding;
    const int right = row.right() - sidePadding;
    const int textLeft = row.left() + (row.width() - textWidth) / 2;
    p.setPen(QPen(theme::raised, 1));
    // A rule is drawn when something of it remains after a space of 12 beside the text. In a row
    // 400 wide starting at 0 with a text of 100, the text starts at 150, the left rule ends at 138
    // and the right one begins at 262.
    if (textLeft - 12 > left)
        p.drawLine(left, centre, textLeft - 12, centre);
    if (textLeft + textWidth + 12 < right)
        p.drawLine(textLeft + textWidth + 12, centre, right, centre);
    p.setFont(font);
    p.setPen(theme::muted);
    p.drawText(QRect(row.left(), row.top(), row.width(), row.height()), Qt::AlignCenter, text);
}

// Tries the network picture, then the packaged one, then a person icon on a plain tile. The
// fallback also serves while a network picture is still on its way.
void MessageDelegate::_paintAvatar(QPainter &p, const QRect &box, const QString &code) const
{
    const AvatarChoice choice = chooseAvatar(code);
    QPixmap picture;
    if (!choice.network.isEmpty()) {
        NetworkImages &images = NetworkImages::instance();
        const QString key = QStringLiteral("net:") + choice.network;
        auto found = _pixmaps.constFind(key);
        if (found != _pixmaps.constEnd()) {
            picture = *found;
        } else if (const std::optional<QImage> image = images.cached(choice.network)) {
            // Scaled in device pixels until the shorter side fills the box: for a box of 40 at
            // ratio 2, a 200x100 picture becomes 160x80 pixels, shown as 80x40. The rounded clip
            // below cuts off the sides.
            picture = QPixmap::fromImage(image->scaled(box.size() * p.device()->devicePixelRatioF(),
                                                       Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
            picture.setDevicePixelRatio(p.device()->devicePixelRatioF());
            _pixmaps.insert(key, picture);
        } else {
            // Asked again on each paint until the picture is in the cache; the code below
            // meanwhile draws the fallback.
            images.request(choice.network);
        }
    }
    if (picture.isNull() && !choice.packaged.isEmpty())
        picture = _scaled(choice.packaged, box.size());
    QPainterPath tile;
    tile.addRoundedRect(box, characterRadius(box.width()), characterRadius(box.width()));
    if (picture.isNull()) {
        p.fillPath(tile, theme::raised);
        paintIcon(p, Icon::person, QRectF(box).adjusted(8, 8, -8, -8), theme::muted);
        return;
    }
    p.save();
    p.setClipPath(tile);
    // The pixmap's size is in device pixels; dividing by its ratio gives the size on screen.
    const QSizeF shown = QSizeF(picture.size()) / picture.devicePixelRatio();
    p.drawPixmap(QRectF(box.center().x() - shown.width() / 2 + 0.5, box.center().y() - shown.height() / 2 + 0.5,
                        shown.width(), shown.height()),
                 picture, picture.rect());
    p.restore();
}

// Fits a packaged image whole into the size at two pixels per unit, so a sticker box of 120 gets
// up to 240 pixels. The size is part of the key because the same path may be wanted at several
// sizes.
QPixmap MessageDelegate::_scaled(const QString &path, const QSize &size) const
{
    const QString key = path + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x')
                      + QString::number(size.height());
    auto found = _pixmaps.constFind(key);
    if (found != _pixmaps.constEnd())
        return *found;
    const QImage image = packagedImage(path);
    QPixmap pixmap;
    if (!image.isNull()) {
        pixmap = QPixmap::fromImage(image.scaled(size * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(2);
    }
    // An image that could not be read is stored as a null pixmap, so it is not read again on each
    // paint. Callers must check isNull().
    _pixmaps.insert(key, pixmap);
    return pixmap;
}

// With cover, the picture fills the box, is cropped and has a plain ground behind it, which shows
// while it loads. Without, it is fitted whole with no ground, so nothing appears until it is
// ready.
void MessageDelegate::_paintPicture(QPainter &p, const QRect &box, const QString &url, qreal radius, bool cover,
                                    const QString &what, int days) const
{
    const ChatPicture picture = _media->picture(url);
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    if (cover)
        p.fillPath(clip, theme::raised);
    if (picture.state == ChatPicture::State::failed) {
        const QFont font = unitFont(12);
        const int textHeight = QFontMetrics(font).height() * 2;
        // The two lines of text come first and the icon gets what is left, up to 28. With text 30
        // high, a box of 80 has room for the full 28; a box of 48 leaves 6, and an icon of 8 or
        // less is not drawn.
        const int iconSide = qMin(28, box.height() - textHeight - 12);
        const int top = box.top() + (box.height() - iconSide - 4 - textHeight) / 2;
        if (iconSide > 8)
            paintChatIcon(p, ChatIcon::hiddenImage, QRectF(box.center().x() - iconSide / 2.0, top, iconSide, iconSide),
                          theme::muted);
        p.setFont(font);
        p.setPen(theme::muted);
        p.drawText(QRect(box.left() + 8, top + iconSide + 4, box.width() - 16, textHeight),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, photoErrorText(picture.error, days, what));
        return;
    }
    if (picture.state != ChatPicture::State::ready)
        return;
    const QImage &frame = picture.frameAt(_clock.elapsed());
    const QSize fitted = frame.size().scaled(box.size(), cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRect target(box.center().x() - fitted.width() / 2 + 1, box.center().y() - fitted.height() / 2 + 1,
                       fitted.width(), fitted.height());
    p.save();
    p.setClipPath(clip);
    // Opacity rises from 0 to 1 during fadeMs after the picture is first shown; needsFrames() uses
    // the same limit to ask for repaints.
    p.setOpacity(qMin<qreal>(1.0, picture.shownFor.elapsed() / qreal(ChatMedia::fadeMs)));
    p.drawImage(target, frame);
    p.restore();
}

void MessageDelegate::_paintFile(QPainter &p, const QRect &box, const MessageItem &item, const QColor &fill,
                                 const QColor &ink, const RowGeometry &g, const QPoint &origin) const
{
    const ChatMessage &message = item.message;
    QPainterPath shape;
    shape.addRoundedRect(box, 14, 14);
    p.fillPath(shape, fill);
    const QRect tile(box.left() + 10, box.top() + (box.height() - 42) / 2, 42, 42);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 66));
    p.drawRoundedRect(tile, 10, 10);
    paintChatIcon(p, fileIconOf(fileName(message)), QRectF(tile).adjusted(9, 9, -9, -9), ink);

    const QRect nameBox = g.text.translated(origin);
    p.setFont(fileNameFont());
    p.setPen(ink);
    // Same font, width and line limit as in _compute(), so the name breaks into as many lines as
    // room was reserved for.
    const QStringList lines = wrappedLines(fileName(message), fileNameFont(), nameBox.width(), 2);
    const int lineHeight = QFontMetrics(fileNameFont()).height();
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QRect(nameBox.left(), nameBox.top() + i * lineHeight, nameBox.width(), lineHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, lines[i]);

    const QString id = message.extraText(QStringLiteral("id"));
    // The progress may be read further down just when the id was found, as the end iterator points
    // to no value. A fraction of 0.456 shows as 46%.
    const auto progress = _downloads->constFind(id);
    const bool downloading = progress != _downloads->constEnd();
    const QString detail = downloading
        ? QStringLiteral("받는 중 %1%").arg(qRound(*progress * 100))
        : media::sizeText(qMax<qint64>(0, fileSize(message)))
              + QStringLiteral(" · %1일 보관").arg(_chat ? _chat->mediaKeepDays() : shared::kMediaKeepDays);
    QColor soft = ink;
    soft.setAlphaF(0.75);
    p.setFont(fileDetailFont());
    p.setPen(soft);
    p.drawText(g.detail.translated(origin), Qt::AlignLeft | Qt::AlignVCenter, detail);

    if (downloading) {
        p.save();
        p.setClipPath(shape);
        // QRect::bottom() is the last pixel row inside, so starting 2 above it places the 3 pixel
        // bar exactly on the bottom edge. The clip to the bubble's shape keeps its ends within the
        // rounded corners.
        const QRect track(box.left(), box.bottom() - 2, box.width(), 3);
        p.fillRect(track, QColor(0, 0, 0, 66));
        p.fillRect(QRect(track.left(), track.top(), qRound(track.width() * qBound(0.0, *progress, 1.0)), 3),
                   theme::gold);
        p.restore();
    }
}

void MessageDelegate::_paintMessage(QPainter &p, const QRect &row, const MessageItem &item, const RowGeometry &g) const
{
    const ChatRoom &room = _model->room();
    const ChatMessage &message = item.message;
    const QPoint origin = row.topLeft();
    const QRect bubble = g.bubble.translated(origin);
    const service::Person sender = room.sender(message);
    // Own messages take the colour the account has now, so a new choice shows on old messages at
    // the next paint. Without a service the sender's colour is used.
    const BubbleColor colors = bubbleOf(item.own && _chat ? _chat->me().bubble : sender.bubble);

    if (!g.avatar.isEmpty())
        _paintAvatar(p, g.avatar.translated(origin), sender.avatar);
    if (!g.name.isEmpty()) {
        p.setFont(nameFont());
        p.setPen(theme::text);
        const QRect box = g.name.translated(origin);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(nameFont()).elidedText(sender.name, Qt::ElideRight, box.width()));
    }
    // A count of zero draws nothing, but its place stays reserved in the geometry.
    const int unread = room.unreadCount(message);
    if (unread > 0) {
        p.setFont(unreadFont());
        p.setPen(theme::gold);
        p.drawText(g.unread.translated(origin), (item.own ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignBottom,
                   QString::number(unread));
    }
    if (message.isOutgoing()) {
        // On its way: a clock; not stored: the error mark (a tap offers sending it again).
        const QRect time = g.time.translated(origin);
        const int side = message.isFailed() ? 18 : 14;
        const QRectF mark(time.right() + 1 - side, time.bottom() + 1 - side, side, side);
        if (message.isFailed())
            paintIcon(p, Icon::errorOutline, mark, theme::error);
        else
            paintChatIcon(p, ChatIcon::recent, mark, timeGrey);
        // The bubble waits, dimmed, until the service has the message.
        if (!message.isFailed())
            p.setOpacity(0.6);
    } else {
        p.setFont(timeFont());
        p.setPen(timeGrey);
        p.drawText(g.time.translated(origin), (item.own ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignBottom,
                   timeText(message.time));
    }

    if (message.deleted) {
        p.setPen(QPen(deletedBorder, 1));
        p.setBrush(Qt::NoBrush);
        // A line of width 1 is centred on its path; moving the path in by half a pixel puts it on
        // whole pixels and inside the bubble.
        p.drawRoundedRect(QRectF(bubble).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        paintIcon(p, Icon::block, QRectF(bubble.left() + 12, bubble.center().y() - 7.5, 15, 15), theme::muted);
        p.setFont(deletedFont());
        p.setPen(theme::muted);
        const QRect text = g.text.translated(origin);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(deletedFont()).elidedText(deletedText(), Qt::ElideRight, text.width()));
    } else if (message.isImage()) {
        if (_chat)
            _paintPicture(p, bubble, _chat->mediaUrl(message, true), 14, true, QStringLiteral("사진"),
                          _chat->mediaKeepDays());
    } else if (message.isSticker()) {
        const QString id = message.extraText(QStringLiteral("id"));
        // An id is turned into a path only if it is in the known list. Any other id, or an image
        // that cannot be read, gets the icon and label below.
        const QPixmap sticker = knownStickers().contains(id) ? _scaled(stickerPath(id), bubble.size()) : QPixmap();
        if (!sticker.isNull()) {
            const QSizeF shown = QSizeF(sticker.size()) / sticker.devicePixelRatio();
            p.drawPixmap(QRectF(bubble.center().x() - shown.width() / 2 + 0.5,
                                bubble.center().y() - shown.height() / 2 + 0.5, shown.width(), shown.height()),
                         sticker, sticker.rect());
        } else {
            paintIcon(p, Icon::emoticon, QRectF(bubble.center().x() - 20, bubble.top() + 30, 40, 40), theme::muted);
            p.setFont(unitFont(12));
            p.setPen(theme::muted);
            p.drawText(QRect(bubble.left(), bubble.top() + 74, bubble.width(), 20), Qt::AlignHCenter,
                       QStringLiteral("이모티콘"));
        }
    } else if (message.isEmoticon()) {
        if (_chat)
            _paintPicture(p, bubble, _chat->mediaUrl(message), 8, false, QStringLiteral("이모티콘"), 30);
    } else if (message.isFile()) {
        _paintFile(p, bubble, item, colors.bubble, colors.text, g, origin);
    } else {
        if (!g.bigEmoji) {
            QPainterPath shape;
            shape.addRoundedRect(bubble, 14, 14);
            p.fillPath(shape, colors.bubble);
        }
        const QRect text = g.text.translated(origin);
        // The wrap width stored in the geometry finds the layout that was measured; if the cache
        // has dropped it, the same text and width give an equal one.
        const std::shared_ptr<QTextLayout> layout = _textLayout(item, g.wrap);
        p.setPen(g.bigEmoji ? theme::text : colors.text);
        p.save();
        // The layout draws its whole text, so a folded message is clipped to its text rectangle;
        // otherwise the hidden lines would run through the label and out of the bubble.
        p.setClipRect(g.more.isEmpty() ? bubble : text);
        layout->draw(&p, text.topLeft());
        p.restore();
        if (!g.more.isEmpty()) {
            p.setFont(moreFont());
            p.setPen(colors.text);
            p.drawText(g.more.translated(origin), Qt::AlignLeft | Qt::AlignVCenter, moreText());
        }
    }
}

} // namespace quillo::ui

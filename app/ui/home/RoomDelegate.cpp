#include "RoomDelegate.h"

#include "ui/home/AvatarTiles.h"
#include "ui/home/RoomListModel.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace quillo::ui {

namespace {

constexpr int kPadX = 16;
constexpr int kPadY = 12;
constexpr int kGap = 12;

QFont titleFont() { return unitFont(16, QFont::DemiBold); }
QFont countFont() { return unitFont(14); }
QFont previewFont() { return unitFont(14); }
QFont whenFont() { return unitFont(12); }
QFont badgeFont() { return unitFont(12, QFont::Bold); }

} // namespace

RoomDelegate::RoomDelegate(std::function<QString()> highlighted, QObject *parent)
    : QAbstractItemDelegate(parent)
    , _highlighted(std::move(highlighted))
{
}

int RoomDelegate::_rowHeight() const
{
    if (_heightScale != textScale()) {
        _heightScale = textScale();
        const int text = QFontMetrics(titleFont()).height() + 4 + QFontMetrics(previewFont()).height();
        _height = qMax(avatarSide, text) + 2 * kPadY;
    }
    return _height;
}

QSize RoomDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), _rowHeight()};
}

void RoomDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool highlighted = _highlighted && !_highlighted().isEmpty()
                             && index.data(RoomListModel::RoomIdRole).toString() == _highlighted();
    if (highlighted) {
        QColor mark = theme::gold;
        mark.setAlphaF(0.14);
        painter->fillRect(row, mark);
    } else if (option.state & QStyle::State_MouseOver) {
        painter->fillRect(row, QColor(255, 255, 255, 10));
    }

    const QRectF avatar(row.left() + kPadX, row.top() + (row.height() - avatarSide) / 2.0, avatarSide, avatarSide);
    AvatarTiles::instance().paint(*painter, avatar, index.data(RoomListModel::AvatarRole).toString(),
                                  index.data(RoomListModel::GroupRole).toBool());

    const QFontMetrics titleMetrics(titleFont());
    const QFontMetrics previewMetrics(previewFont());
    const int left = int(avatar.right()) + kGap;
    const int right = row.right() - kPadX;
    const int textHeight = titleMetrics.height() + 4 + previewMetrics.height();
    const int top = row.top() + (row.height() - textHeight) / 2;

    // Time at the right of the first line.
    const QString when = index.data(RoomListModel::WhenRole).toString();
    painter->setFont(whenFont());
    const int whenWidth = when.isEmpty() ? 0 : QFontMetrics(whenFont()).horizontalAdvance(when) + 8;
    painter->setPen(theme::muted);
    painter->drawText(QRect(right - whenWidth, top, whenWidth, titleMetrics.height()), Qt::AlignRight | Qt::AlignVCenter,
                      when);

    // A group's member count follows the title in the muted colour, apart from it.
    const QString count = index.data(RoomListModel::CountRole).toString();
    const int countWidth = count.isEmpty() ? 0 : 6 + QFontMetrics(countFont()).horizontalAdvance(count);
    painter->setFont(titleFont());
    painter->setPen(theme::text);
    const QRect titleBox(left, top, qMax(0, right - whenWidth - left - countWidth), titleMetrics.height());
    const QString title = titleMetrics.elidedText(index.data(RoomListModel::TitleRole).toString(), Qt::ElideRight,
                                                  titleBox.width());
    painter->drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, title);
    if (!count.isEmpty()) {
        painter->setFont(countFont());
        painter->setPen(theme::muted);
        const int countLeft = left + titleMetrics.horizontalAdvance(title) + 6;
        painter->drawText(QRect(countLeft, top, countWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          count);
    }

    // Unread badge at the end of the second line.
    const qint64 unread = index.data(RoomListModel::UnreadRole).toLongLong();
    const int lineTop = top + titleMetrics.height() + 4;
    int badgeWidth = 0;
    if (unread > 0) {
        const QString count = unread > 999 ? QStringLiteral("999+") : QString::number(unread);
        const QFontMetrics badgeMetrics(badgeFont());
        const int height = badgeMetrics.height() + 2;
        badgeWidth = qMax(height, badgeMetrics.horizontalAdvance(count) + 12);
        const QRectF badge(right - badgeWidth, lineTop + (previewMetrics.height() - height) / 2.0, badgeWidth, height);
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::gold);
        painter->drawRoundedRect(badge, height / 2.0, height / 2.0);
        painter->setFont(badgeFont());
        painter->setPen(theme::onGold);
        painter->drawText(badge, Qt::AlignCenter, count);
        badgeWidth += 8;
    }
    // A draft shown behind newer messages keeps a pencil before the preview.
    int previewLeft = left;
    const QString preview = index.data(RoomListModel::PreviewRole).toString();
    if (index.data(RoomListModel::DraftRole).toBool() && !preview.startsWith(QStringLiteral("[임시 저장]"))) {
        const int side = previewMetrics.height() - 2;
        paintIcon(*painter, Icon::edit, QRectF(left, lineTop + 1, side, side), theme::gold);
        previewLeft += side + 4;
    }
    painter->setFont(previewFont());
    painter->setPen(theme::muted);
    const QRect previewBox(previewLeft, lineTop, qMax(0, right - badgeWidth - previewLeft), previewMetrics.height());
    painter->drawText(previewBox, Qt::AlignLeft | Qt::AlignVCenter,
                      previewMetrics.elidedText(preview, Qt::ElideRight, previewBox.width()));

    // Divider under the row.
    painter->setPen(QPen(theme::raised, 1));
    painter->drawLine(QPointF(left, row.bottom() + 0.5), QPointF(row.right(), row.bottom() + 0.5));
    painter->restore();
}

} // namespace quillo::ui

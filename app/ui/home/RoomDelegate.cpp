#include "RoomDelegate.h"

#include "ui/home/AvatarTiles.h"
#include "ui/home/RoomListModel.h"
#include "ui/kit/Theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace quillo::ui {

namespace {

constexpr int kPadX = 16;
constexpr int kPadY = 12;
constexpr int kGap = 12;

QFont titleFont() { return unitFont(16, QFont::DemiBold); }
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

    painter->setFont(titleFont());
    painter->setPen(theme::text);
    const QRect titleBox(left, top, qMax(0, right - whenWidth - left), titleMetrics.height());
    painter->drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(RoomListModel::TitleRole).toString(), Qt::ElideRight,
                                              titleBox.width()));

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
    painter->setFont(previewFont());
    painter->setPen(theme::muted);
    const QRect previewBox(left, lineTop, qMax(0, right - badgeWidth - left), previewMetrics.height());
    painter->drawText(previewBox, Qt::AlignLeft | Qt::AlignVCenter,
                      previewMetrics.elidedText(index.data(RoomListModel::PreviewRole).toString(), Qt::ElideRight,
                                                previewBox.width()));

    // Divider under the row.
    painter->setPen(QPen(theme::raised, 1));
    painter->drawLine(QPointF(left, row.bottom() + 0.5), QPointF(row.right(), row.bottom() + 0.5));
    painter->restore();
}

} // namespace quillo::ui

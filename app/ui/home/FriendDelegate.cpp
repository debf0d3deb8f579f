#include "FriendDelegate.h"

#include "ui/home/AvatarTiles.h"
#include "ui/kit/Icons.h"
#include "ui/kit/StatusIcons.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/Theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace quillo::ui {

using Kind = FriendListModel::Kind;

namespace {

constexpr int kPadX = 16;
constexpr int kGap = 12;
constexpr int kEndSpace = 96;

int avatarSide(Kind kind) { return kind == Kind::me ? 60 : 46; }
QFont nameFont(Kind kind) { return unitFont(kind == Kind::me ? 18 : 16, QFont::DemiBold); }
QFont statusFont() { return unitFont(13); }
QFont headerFont() { return unitFont(13, QFont::DemiBold); }
QFont buttonFont() { return unitFont(14, QFont::DemiBold); }

bool hasPerson(Kind kind) { return kind == Kind::me || kind == Kind::received || kind == Kind::friend_ || kind == Kind::sent; }

Kind kindOf(const QModelIndex &index) { return index.data(FriendListModel::KindRole).value<Kind>(); }

} // namespace

int FriendDelegate::_height(Kind kind) const
{
    if (_heightScale != textScale()) {
        _heightScale = textScale();
        _heights.clear();
    }
    auto found = _heights.constFind(int(kind));
    if (found != _heights.constEnd())
        return *found;
    int height = 0;
    switch (kind) {
    case Kind::header:
        height = QFontMetrics(headerFont()).height() + 24;
        break;
    case Kind::hint:
        height = 2 * QFontMetrics(statusFont()).lineSpacing() + 24;
        break;
    case Kind::end:
        height = kEndSpace;
        break;
    default: {
        const int text = QFontMetrics(nameFont(kind)).height() + 2 + QFontMetrics(statusFont()).height();
        height = qMax(avatarSide(kind), text) + (kind == Kind::me ? 32 : 20);
    }
    }
    _heights.insert(int(kind), height);
    return height;
}

QSize FriendDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return {option.rect.width(), _height(kindOf(index))};
}

QRect FriendDelegate::buttonRect(const QModelIndex &index, const QRect &row, Hit which) const
{
    const Kind kind = kindOf(index);
    const QFontMetrics metrics(buttonFont());
    const int height = 36;
    const int top = row.top() + (row.height() - height) / 2;
    const int right = row.right() - kPadX;
    if (kind == Kind::received) {
        const QRect decline(right - height + 1, top, height, height);
        if (which == Hit::decline)
            return decline;
        if (which == Hit::accept) {
            const int width = metrics.horizontalAdvance(QStringLiteral("수락")) + 28;
            return QRect(decline.left() - 6 - width, top, width, height);
        }
    }
    if (kind == Kind::sent && which == Hit::cancel) {
        const int width = metrics.horizontalAdvance(QStringLiteral("취소")) + 24;
        return QRect(right - width + 1, top, width, height);
    }
    return {};
}

FriendDelegate::Hit FriendDelegate::hit(const QModelIndex &index, const QRect &row, const QPoint &point) const
{
    const Kind kind = kindOf(index);
    if (!hasPerson(kind))
        return Hit::none;
    for (Hit button : {Hit::accept, Hit::decline, Hit::cancel}) {
        if (buttonRect(index, row, button).contains(point))
            return button;
    }
    return Hit::row;
}

void FriendDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect row = option.rect;
    const Kind kind = kindOf(index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    if (kind == Kind::header) {
        painter->setFont(headerFont());
        painter->setPen(theme::muted);
        painter->drawText(row.adjusted(kPadX, 12, -kPadX, -4), Qt::AlignLeft | Qt::AlignBottom,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }
    if (kind == Kind::hint) {
        painter->setFont(statusFont());
        painter->setPen(theme::muted);
        painter->drawText(row.adjusted(kPadX, 8, -kPadX, -8), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }
    if (kind == Kind::end) {
        painter->restore();
        return;
    }

    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(row, QColor(255, 255, 255, 10));
    const auto person = index.data(FriendListModel::PersonRole).value<service::Person>();
    const int side = avatarSide(kind);
    const QRectF avatar(row.left() + kPadX, row.top() + (row.height() - side) / 2.0, side, side);
    AvatarTiles::instance().paint(*painter, avatar, person.avatar);
    if (kind == Kind::friend_ && index.data(FriendListModel::OnlineRole).toBool()) {
        // Online: a green dot on the avatar's corner.
        const QRectF dot(avatar.right() - 11, avatar.bottom() - 11, 13, 13);
        painter->setPen(QPen(theme::page, 2.5));
        painter->setBrush(QColor(0x3D, 0xD6, 0x8C));
        painter->drawEllipse(dot);
    }

    int right = row.right() - kPadX;
    if (kind == Kind::me) {
        // A chevron: the row opens the profile tab.
        QPainterPath chevron;
        const qreal cx = right - 6, cy = row.center().y();
        chevron.moveTo(cx - 4, cy - 7);
        chevron.lineTo(cx + 3, cy);
        chevron.lineTo(cx - 4, cy + 7);
        painter->setPen(QPen(theme::muted, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(chevron);
        right -= 24;
    } else if (kind == Kind::received) {
        const QRect accept = buttonRect(index, row, Hit::accept);
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::gold);
        painter->drawRoundedRect(accept, theme::buttonRadius, theme::buttonRadius);
        painter->setFont(buttonFont());
        painter->setPen(theme::onGold);
        painter->drawText(accept, Qt::AlignCenter, QStringLiteral("수락"));
        const QRect decline = buttonRect(index, row, Hit::decline);
        paintIcon(*painter, Icon::close, QRectF(decline).adjusted(8, 8, -8, -8), theme::muted);
        right = accept.left() - 8;
    } else if (kind == Kind::sent) {
        const QRect cancel = buttonRect(index, row, Hit::cancel);
        painter->setFont(buttonFont());
        painter->setPen(theme::gold);
        painter->drawText(cancel, Qt::AlignCenter, QStringLiteral("취소"));
        right = cancel.left() - 8;
    }

    const QFont name = nameFont(kind);
    const QFontMetrics nameMetrics(name);
    const QFontMetrics statusMetrics(statusFont());
    const int left = int(avatar.right()) + kGap;
    const int textHeight = nameMetrics.height() + 2 + statusMetrics.height();
    const int top = row.top() + (row.height() - textHeight) / 2;
    int nameLeft = left;
    // The status badge before the name (not for sent requests, whose line is the waiting note).
    if (kind != Kind::sent) {
        if (const std::optional<StatusIcon> icon = statusIconOf(person.statusIcon)) {
            const int badge = kind == Kind::me ? 20 : 18;
            StatusBadge::paint(*painter, *icon, QRectF(left, top + (nameMetrics.height() - badge) / 2.0, badge, badge));
            nameLeft += badge + nameMetrics.horizontalAdvance(QLatin1Char(' '));
        }
    }
    painter->setFont(name);
    painter->setPen(theme::text);
    const int nameWidth = qMax(0, right - nameLeft);
    painter->drawText(QRect(nameLeft, top, nameWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(person.name, Qt::ElideRight, nameWidth));
    painter->setFont(statusFont());
    painter->setPen(theme::muted);
    const int statusWidth = qMax(0, right - left);
    painter->drawText(QRect(left, top + nameMetrics.height() + 2, statusWidth, statusMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      statusMetrics.elidedText(index.data(FriendListModel::StatusRole).toString(), Qt::ElideRight,
                                               statusWidth));
    if (kind == Kind::me) {
        painter->setPen(QPen(theme::raised, 1));
        painter->drawLine(QPointF(row.left(), row.bottom() + 0.5), QPointF(row.right(), row.bottom() + 0.5));
    }
    painter->restore();
}

} // namespace quillo::ui

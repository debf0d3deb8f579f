/*
 * Paints a person's row: avatar on the left, name above a second line, and a check box on the
 * right when the model supplies a check state. All content comes from the model's roles at paint
 * time, and the delegate itself keeps only the avatar size and a cached row height. Horizontal
 * space is handed out from both edges inwards, and the texts are elided to what is left between
 * them.
 */
#include "PersonDelegate.h"

#include "service/chat/Person.h"
#include "ui/home/AvatarTiles.h"
#include "ui/home/PersonListModel.h"
#include "ui/kit/Icons.h"
#include "ui/kit/StatusIcons.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/Theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace quillo::ui {

namespace {

constexpr int kPadX = 16;
constexpr int kGap = 12;
constexpr int kCheck = 22;

QFont nameFont() { return unitFont(16, QFont::DemiBold); }
QFont secondFont() { return unitFont(13); }

} // namespace

PersonDelegate::PersonDelegate(int avatarSide, QObject *parent)
    : QAbstractItemDelegate(parent)
    , _side(avatarSide)
{
}

QSize PersonDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Fonts follow the text scale, so the height is measured again only when that changes. With an
    // avatar of 46 and text heights of 19 and 16, the text needs 37, the avatar wins and the row
    // is 66; larger text takes over once it passes 46.
    if (_heightScale != textScale()) {
        _heightScale = textScale();
        _height = qMax(_side, QFontMetrics(nameFont()).height() + 2 + QFontMetrics(secondFont()).height()) + 20;
    }
    return {option.rect.width(), _height};
}

void PersonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(row, QColor(255, 255, 255, 10));
    const auto person = index.data(PersonListModel::PersonRole).value<service::Person>();
    const QRectF avatar(row.left() + kPadX, row.top() + (row.height() - _side) / 2.0, _side, _side);
    AvatarTiles::instance().paint(*painter, avatar, person.avatar);

    // For a row 360 wide starting at 0, right() is 359, so content ends at 343. A check box then
    // covers 321 to 343 and moves the limit for the texts to 309.
    int right = row.right() - kPadX;
    const QVariant check = index.data(Qt::CheckStateRole);
    // An invalid value means the row has no box at all, which differs from an unchecked one.
    if (check.isValid()) {
        const QRectF box(right - kCheck, row.center().y() - kCheck / 2.0, kCheck, kCheck);
        if (check.toInt() == Qt::Checked) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(theme::gold);
            painter->drawRoundedRect(box, 5, 5);
            paintIcon(*painter, Icon::check, box.adjusted(3, 3, -3, -3), theme::onGold);
        } else {
            painter->setPen(QPen(theme::muted, 2));
            painter->setBrush(Qt::NoBrush);
            // The 2-wide pen is centred on the outline, so insetting by 1 keeps the stroke within
            // the same 22 square as the filled box.
            painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 5, 5);
        }
        right -= kCheck + kGap;
    }

    const QFontMetrics nameMetrics(nameFont());
    const QFontMetrics secondMetrics(secondFont());
    const int left = int(avatar.right()) + kGap;
    // Centres both lines as one block: in a row of 66 with heights 19 and 16, 29 is left over and
    // the text starts 14 down.
    const int top = row.top() + (row.height() - nameMetrics.height() - 2 - secondMetrics.height()) / 2;
    int nameLeft = left;
    if (const std::optional<StatusIcon> icon = statusIconOf(person.statusIcon)) {
        StatusBadge::paint(*painter, *icon, QRectF(left, top + (nameMetrics.height() - 18) / 2.0, 18, 18));
        // Only the name moves right for the icon; the second line still starts at `left`.
        nameLeft += 18 + nameMetrics.horizontalAdvance(QLatin1Char(' '));
    }
    painter->setFont(nameFont());
    painter->setPen(theme::text);
    // The width is clamped at 0 because a very narrow row can put `right` before `nameLeft`.
    painter->drawText(QRect(nameLeft, top, qMax(0, right - nameLeft), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(person.name, Qt::ElideRight, qMax(0, right - nameLeft)));
    painter->setFont(secondFont());
    painter->setPen(theme::muted);
    painter->drawText(QRect(left, top + nameMetrics.height() + 2, qMax(0, right - left), secondMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      secondMetrics.elidedText(index.data(PersonListModel::SecondLineRole).toString(), Qt::ElideRight,
                                               qMax(0, right - left)));
    painter->restore();
}

} // namespace quillo::ui

/*
 * Paints and measures the tappable rows of a list, and builds the headings and dividers between
 * them. The setters that change a row's text or indent end in _sync, which renews the spoken name
 * and asks for a new layout and repaint. heightForWidth and paintEvent work out the text block
 * from the same fonts, edges and wrapping, so a change to one must be made in the other or text
 * gets cut or sits off centre.
 */
#include "ActionRow.h"

#include "ui/kit/TextLines.h"
#include "ui/kit/Theme.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quillo::ui {

namespace {
constexpr int kSide = 20;     // horizontal padding
constexpr int kIcon = 24;
constexpr int kGap = 16;      // icon to text
constexpr int kVertical = 12; // padding above and below the text
} // namespace

ActionRow::ActionRow(std::optional<Icon> icon, const QString &title, QWidget *parent)
    : QAbstractButton(parent)
    , _icon(icon)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Follows the text scale: a new scale arrives as a font change.
    setUnitFont(this, 16, QFont::Medium);
    setFocusPolicy(Qt::StrongFocus);
    _sync();
}

void ActionRow::setTitle(const QString &title)
{
    setText(title);
    _sync();
}

void ActionRow::setSubtitle(const QString &subtitle)
{
    _subtitle = subtitle;
    _sync();
}

void ActionRow::setValue(const QString &value)
{
    // The value takes the chevron's place. Clearing the value does not bring the chevron back;
    // setChevron does.
    _value = value;
    _chevron = false;
    _sync();
}

void ActionRow::setChevron(bool shown)
{
    _chevron = shown;
    update();
}

void ActionRow::setTint(std::optional<QColor> color)
{
    _tint = color;
    update();
}

void ActionRow::setIndent(int indent)
{
    _indent = indent;
    _sync();
}

// The common end of the changes that affect what is read out or how much room the text needs.
void ActionRow::_sync()
{
    // Read as shown: the title, then the second line and the value ("차단한 사용자, 1명").
    QStringList spoken{text()};
    for (const QString &more : {_subtitle, _value}) {
        if (!more.isEmpty())
            spoken << more;
    }
    setAccessibleName(spoken.join(QStringLiteral(", ")));
    updateGeometry();
    update();
}

QFont ActionRow::_titleFont() const
{
    return unitFont(16, QFont::Medium);
}

QFont ActionRow::_subFont() const
{
    return unitFont(13);
}

// With an icon and no indent the text starts at 20 + 24 + 16 = 60, without an icon at 20.
int ActionRow::_textLeft() const
{
    return _indent + kSide + (_icon ? kIcon + kGap : 0);
}

// The text ends before whatever stands at the right: in a row 360 wide with a chevron at 360 - 20
// - 28 = 312, which leaves 252 for text behind an icon.
int ActionRow::_textRight(int width) const
{
    int right = width - kSide;
    if (!_value.isEmpty())
        right -= QFontMetrics(_subFont()).horizontalAdvance(_value) + 12;
    else if (_chevron)
        right -= 20 + 8;
    return right;
}

int ActionRow::heightForWidth(int width) const
{
    // At least 40, so that a long value or a narrow row never gives the wrapping a zero or
    // negative width.
    const int textWidth = qMax(40, _textRight(width) - _textLeft());
    int height = wrappedHeight(text(), _titleFont(), textWidth);
    if (!_subtitle.isEmpty())
        height += 2 + wrappedHeight(_subtitle, _subFont(), textWidth);
    // Text up to 28 high fits the smallest row of 52 with its padding; taller text makes the row
    // grow.
    return qMax(height + 2 * kVertical, 52);
}

QSize ActionRow::sizeHint() const
{
    // A width to start from; the layout asks heightForWidth for the width it really gives.
    return {360, heightForWidth(360)};
}

QSize ActionRow::minimumSizeHint() const
{
    return {160, 52};
}

void ActionRow::changeEvent(QEvent *event)
{
    // A new font changes the wrapping and so the height; a change of the enabled state changes the
    // colours.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange)
        _sync();
    QAbstractButton::changeEvent(event);
}

void ActionRow::enterEvent(QEnterEvent *event)
{
    _hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ActionRow::leaveEvent(QEvent *event)
{
    _hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ActionRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Keyboard focus gets the same faint gold as hovering, and pressing a stronger one.
    if (_hover || isDown() || hasFocus())
        painter.fillRect(rect(), QColor(230, 185, 74, isDown() ? 40 : 18));

    // Being disabled overrides the tint. Without a tint the title takes the text colour and the
    // icon gold.
    const QColor ink = !isEnabled() ? theme::muted : _tint.value_or(theme::text);
    const QColor iconInk = !isEnabled() ? theme::muted : _tint.value_or(theme::gold);
    if (_icon)
        paintIcon(painter, *_icon, QRectF(_indent + kSide, (height() - kIcon) / 2.0, kIcon, kIcon), iconInk);

    const int left = _textLeft();
    const int textWidth = qMax(40, _textRight(width()) - left);
    const int titleHeight = wrappedHeight(text(), _titleFont(), textWidth);
    // Includes the gap of 2 above the second line, so the two lines are centred as one block: a
    // title of 22 and a subtitle of 18 make 42, which in a row of 66 starts at 12.
    const int subHeight = _subtitle.isEmpty() ? 0 : 2 + wrappedHeight(_subtitle, _subFont(), textWidth);
    int y = (height() - titleHeight - subHeight) / 2;
    painter.setPen(ink);
    drawWrapped(painter, text(), _titleFont(), QRect(left, y, textWidth, titleHeight));
    if (!_subtitle.isEmpty()) {
        painter.setPen(theme::muted);
        drawWrapped(painter, _subtitle, _subFont(), QRect(left, y + titleHeight + 2, textWidth, subHeight));
    }

    if (!_value.isEmpty()) {
        painter.setPen(theme::muted);
        painter.setFont(_subFont());
        // Ends at the same right padding that _textRight starts from, so the value stays clear of
        // the title.
        painter.drawText(QRect(0, 0, width() - kSide, height()), Qt::AlignRight | Qt::AlignVCenter, _value);
    } else if (_chevron) {
        paintIcon(painter, Icon::chevronRight, QRectF(width() - kSide - 20, (height() - 20) / 2.0, 20, 20), theme::muted);
    }
}

GroupHeading::GroupHeading(const QString &text, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kSide, 22, kSide, 6);
    auto *label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    // text() and setText() find the label by this name, so it must change in all three places.
    label->setObjectName(QStringLiteral("heading"));
    setUnitFont(label, 14, QFont::Bold);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme::gold);
    label->setPalette(palette);
    label->setWordWrap(true);
    column->addWidget(label);
    setAccessibleName(text);
}

QString GroupHeading::text() const
{
    return findChild<QLabel *>(QStringLiteral("heading"))->text();
}

void GroupHeading::setText(const QString &text)
{
    findChild<QLabel *>(QStringLiteral("heading"))->setText(text);
    // The spoken name sits on the heading, not on the label, and has to be renewed along with it.
    setAccessibleName(text);
}

Divider::Divider(int space, QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(space);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // One unit high at half the height: the default space of 16 puts it at 8.
    painter.fillRect(QRect(0, height() / 2, width(), 1), theme::raised);
}

} // namespace quillo::ui

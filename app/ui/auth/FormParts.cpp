/*
 * Supplies the building blocks of the account forms: a labelled input with a hint, buttons, texts
 * and icons in one style. FormField stacks label, input row and hint, and passes the Enter key on
 * as its submitted signal. The free functions set fonts and colours and keep the names read by
 * screen readers equal to the visible text. fieldValue() is how the pages read an input in cleaned
 * form.
 */
#include "FormParts.h"

#include <QAction>
#include <QVBoxLayout>

namespace quillo::ui {

namespace {

void paint(QWidget *widget, const QColor &color)
{
    // Works on a copy of the palette, so the widget's other colours stay as they are.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

FormField::FormField(const QString &label, const QString &hint, Kind kind, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(4);
    _label = new QLabel(label, this);
    _label->setTextFormat(Qt::PlainText);
    _label->setWordWrap(true);
    setUnitFont(_label, 13, QFont::DemiBold);
    paint(_label, theme::muted);
    column->addWidget(_label);

    _edit = new QLineEdit(this);
    _edit->setAccessibleName(label);
    setUnitFont(_edit, 15);
    _label->setBuddy(_edit);
    // The input hints advise on-screen keyboards and don't validate: a number field still accepts
    // letters from a hardware keyboard. For secrets it is the echo mode that masks the text.
    switch (kind) {
    case Kind::text:
        break;
    case Kind::email:
        _edit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
        break;
    case Kind::secret:
        _edit->setEchoMode(QLineEdit::Password);
        _edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
        break;
    case Kind::number:
        _edit->setInputMethodHints(Qt::ImhDigitsOnly);
        break;
    }
    _boxRow = new QHBoxLayout;
    _boxRow->setSpacing(8);
    _boxRow->addWidget(_edit, 1);
    column->addLayout(_boxRow);
    connect(_edit, &QLineEdit::returnPressed, this, &FormField::submitted);

    _hint = new QLabel(this);
    _hint->setTextFormat(Qt::PlainText);
    _hint->setWordWrap(true);
    setUnitFont(_hint, 12);
    column->addWidget(_hint);
    // Comes last because setHint() uses both the hint label and the input.
    setHint(hint);
}

void FormField::setHint(const QString &hint, std::optional<QColor> color)
{
    _hint->setText(hint);
    // A colour holds for one call only; the next call without one returns the hint to the muted
    // colour.
    paint(_hint, color.value_or(theme::muted));
    _hint->setVisible(!hint.isEmpty());
    if (!hint.isEmpty())
        _edit->setAccessibleDescription(hint);
}

void FormField::setSideButton(QPushButton *button)
{
    // The layout makes the button a child of this field, which then owns it. Another call adds a
    // further button beside the first.
    _boxRow->addWidget(button);
}

void FormField::setTrailingIcon(std::optional<Icon> icon, const QString &name)
{
    // One action per icon, shown or hidden: replacing it on every refresh would churn the field's
    // side buttons.
    if (icon && (!_trailing || _trailingIcon != *icon)) {
        if (_trailing)
            _trailing->setVisible(false);
        _trailing = _edit->addAction(iconOf(*icon, theme::gold, 20), QLineEdit::TrailingPosition);
        _trailingIcon = *icon;
        // The field draws the icon as a tool button of its own: a mark, not a control.
        for (QObject *shown : _trailing->associatedObjects()) {
            // The action's associated objects include the input itself. Skipping it matters:
            // without the test the input would lose its keyboard focus here and its own accessible
            // name below.
            if (auto *button = qobject_cast<QWidget *>(shown); button && button != _edit)
                button->setFocusPolicy(Qt::NoFocus);
        }
    }
    if (_trailing) {
        _trailing->setText(name);
        for (QObject *shown : _trailing->associatedObjects()) {
            if (auto *button = qobject_cast<QWidget *>(shown); button && button != _edit)
                button->setAccessibleName(name);
        }
    }
    if (_trailing)
        _trailing->setVisible(icon.has_value());
}

QPushButton *formButton(const QString &text, ButtonKind kind, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    setUnitFont(button, 15, kind == ButtonKind::filled ? QFont::DemiBold : QFont::Normal);
    setButtonKind(button, kind);
    button->setCursor(Qt::PointingHandCursor);
    setButtonText(button, text);
    return button;
}

void setButtonText(QPushButton *button, const QString &text)
{
    // Change a button's text through this function; setText() alone would leave screen readers
    // with the old name.
    button->setText(text);
    button->setAccessibleName(text);
}

QLabel *formText(const QString &text, double units, bool muted, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setUnitFont(label, units);
    paint(label, muted ? theme::muted : theme::text);
    return label;
}

QLabel *iconLabel(Icon icon, const QColor &color, int side, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setPixmap(iconOf(icon, color, side).pixmap(side, side));
    // The fixed square keeps a layout from stretching the label beyond its icon.
    label->setFixedSize(side, side);
    return label;
}

QString fieldValue(const QLineEdit *edit)
{
    QString value = edit->text();
    // Line breaks are removed anywhere in the text, other white space only at the ends: " 12\n34 "
    // becomes "1234", while "a b" keeps its space.
    value.remove(QLatin1Char('\r'));
    value.remove(QLatin1Char('\n'));
    return value.trimmed();
}

} // namespace quillo::ui

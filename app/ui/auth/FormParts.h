#pragma once

#include "ui/kit/Icons.h"
#include "ui/kit/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <optional>

namespace quillo::ui {

// A labelled line field of the sign-in forms: the label above, the field, a hint line below.
// The label is also the field's accessible name.
class FormField : public QWidget {
    Q_OBJECT

public:
    enum class Kind { text, email, secret, number };

    FormField(const QString &label, const QString &hint = {}, Kind kind = Kind::text, QWidget *parent = nullptr);

    QLineEdit *edit() const { return _edit; }
    QString text() const { return _edit->text(); }
    // The hint line; gold for a good state, muted otherwise. An empty text hides it.
    void setHint(const QString &hint, std::optional<QColor> color = std::nullopt);
    QString hint() const { return _hint->text(); }
    QLabel *hintLabel() const { return _hint; }
    // A small icon standing inside the field's right end, or none; `name` is what a screen
    // reader says for it.
    void setTrailingIcon(std::optional<Icon> icon, const QString &name = {});
    // A button beside the field's box, level with it (the label and hint span only the box).
    void setSideButton(QPushButton *button);

signals:
    // Enter in the field with the text as committed (never a half-composed syllable).
    void submitted();

private:
    QLabel *_label;
    QLineEdit *_edit;
    QHBoxLayout *_boxRow;
    QLabel *_hint;
    QAction *_trailing = nullptr;
    Icon _trailingIcon = Icon::checkCircle;
};

// A push button of one of the theme's kinds whose accessible name follows its text.
QPushButton *formButton(const QString &text, ButtonKind kind, QWidget *parent = nullptr);
// Sets the text and the accessible name together.
void setButtonText(QPushButton *button, const QString &text);
// A wrapping text of the forms, muted for notes.
QLabel *formText(const QString &text, double units = 14, bool muted = false, QWidget *parent = nullptr);
// The small icon as a label.
QLabel *iconLabel(Icon icon, const QColor &color, int side, QWidget *parent = nullptr);

// The text of a single-line field as it is used: line breaks of pasted text become nothing, and
// blanks at both ends are gone.
QString fieldValue(const QLineEdit *edit);

} // namespace quillo::ui

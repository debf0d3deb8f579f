#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>

class QLabel;

namespace quillo::ui {

// A one-line input with its label above and an optional muted help line below. Its length limit
// counts characters as the user sees them (an emoji or a composed syllable is one).
class TextField : public QWidget {
    Q_OBJECT

public:
    TextField(const QString &label, const QString &help = {}, QWidget *parent = nullptr);

    QLineEdit *input() const { return _input; }
    QString text() const { return _input->text(); }
    void setText(const QString &text) { _input->setText(text); }
    void setHint(const QString &hint) { _input->setPlaceholderText(hint); }
    // Hidden text, masked with "•".
    void setSecret(bool secret);
    // At most `count` user-perceived characters; longer input is cut.
    void setMaxCharacters(int count);

    // The number of user-perceived characters of a text.
    static int characterCount(const QString &text);
    // The text cut after `count` user-perceived characters.
    static QString firstCharacters(const QString &text, int count);

private:
    QLineEdit *_input;
    int _max = 0;
};

// Turns on the line edit's clear button, named for screen readers ("입력 지우기").
void enableClearButton(QLineEdit *field);

} // namespace quillo::ui

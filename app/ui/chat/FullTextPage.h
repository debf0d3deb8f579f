#pragma once

#include "ui/kit/Navigator.h"

class QPlainTextEdit;

namespace quillo::ui {

// A long message whole, under its sender and time: the chat shows such a text cut short with
// "전체 보기". The text can be selected and copied, and read line by line.
class FullTextPage : public Page {
    Q_OBJECT

public:
    FullTextPage(const QString &title, const QString &text, QWidget *parent = nullptr);
    QPlainTextEdit *textView() const { return _text; }

private:
    QPlainTextEdit *_text;
};

} // namespace quillo::ui

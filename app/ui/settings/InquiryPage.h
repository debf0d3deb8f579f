/*
 * Declares the inquiry page, whose two length limits and busy flag decide together whether its
 * text can be sent.
 */
#pragma once

#include "ui/kit/Navigator.h"

class QPlainTextEdit;

namespace quillo::service {
class ChatService;
}

namespace quillo::ui {

class BarAction;
class ErrorLine;

// "문의하기": a text of at least 5 characters sent with the app version.
class InquiryPage : public Page {
    Q_OBJECT

public:
    // Compared with the trimmed text, so blanks around it do not count.
    static constexpr int minLength = 5;
    // Compared with the untrimmed text, so blanks do count here.
    static constexpr int maxLength = 1000;

    InquiryPage(service::ChatService &chat, QString versionText, QWidget *parent = nullptr);

    QPlainTextEdit *input() const { return _input; }
    BarAction *sendAction() const { return _send; }
    QString errorText() const;

    void _sendNow();

private:
    QCoro::Task<> _sending();
    void _sync();

    service::ChatService &_chat;
    QString _version;
    bool _busy = false;
    QPlainTextEdit *_input;
    BarAction *_send;
    ErrorLine *_error;
};

} // namespace quillo::ui

#pragma once

#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace quillo::service {
class AppAuth;
}

namespace quillo::ui {

class ErrorLine;
class FormField;

// Verifies an e-mail address with a six-digit code sent to it: for sign-up or password reset.
// Once verified it is read-only and hands the address and code to its owner.
class EmailCodeBox : public QWidget {
    Q_OBJECT

public:
    using Verified = std::function<void(const QString &email, const QString &code)>;

    EmailCodeBox(service::AppAuth *auth, QString purpose, Verified callback, QWidget *parent = nullptr);

    bool sent() const { return _sent; }
    bool verified() const { return _verified; }
    bool busy() const { return _busy; }
    FormField *emailField() const { return _email; }
    FormField *codeField() const { return _code; }
    QPushButton *sendButton() const { return _sendButton; }
    QPushButton *checkButton() const { return _checkButton; }
    QString infoText() const;
    ErrorLine *errorLine() const { return _error; }

    // Back to the start, the address kept: for a code the service no longer takes.
    void reset();

    QCoro::Task<> _send();
    QCoro::Task<> _check();

private:
    void _begin(bool sending);
    void _end(std::exception_ptr failure);
    void _refresh();

    service::AppAuth *_auth;
    QString _purpose;
    Verified _callback;
    FormField *_email;
    QPushButton *_sendButton;
    FormField *_code;
    QPushButton *_checkButton;
    QWidget *_infoRow;
    QLabel *_infoIcon;
    QLabel *_info;
    ErrorLine *_error;
    bool _sent = false;
    bool _verified = false;
    bool _busy = false;
    bool _sending = false; // which of the two actions is busy
};

} // namespace quillo::ui

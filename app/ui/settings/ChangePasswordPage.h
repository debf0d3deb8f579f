#pragma once

#include "ui/kit/Navigator.h"

#include <optional>

class QPushButton;

namespace quillo::service {
class AppAuth;
class ChatService;
} // namespace quillo::service

namespace quillo::ui {

class ErrorLine;
class TextField;

// Why a new password may not be used before anything is sent, or none: "BAD_PASSWORD"'s message
// unless it has 8 to 64 characters with a Latin letter and a digit.
std::optional<QString> newPasswordProblem(const QString &password);

// "비밀번호 바꾸기": the current password and the new one twice. After the change the app signs
// in again with the new password and carries on with the new session; when that fails, the
// user is signed out and sent to the login screen.
class ChangePasswordPage : public Page {
    Q_OBJECT

public:
    // Wait between the change and the new sign-in.
    static constexpr int reloginDelayMs = 1200;

    ChangePasswordPage(service::ChatService &chat, service::AppAuth &auth, QWidget *parent = nullptr);

    TextField *current() const { return _current; }
    TextField *password() const { return _password; }
    TextField *again() const { return _again; }
    QPushButton *submit() const { return _submit; }
    QString errorText() const;
    bool busy() const { return _busy; }

    void _save();

private:
    QCoro::Task<> _saving(QString current, QString password);
    void _setBusy(bool busy);

    service::ChatService &_chat;
    service::AppAuth &_auth;
    TextField *_current;
    TextField *_password;
    TextField *_again;
    QPushButton *_submit;
    ErrorLine *_error;
    bool _busy = false;
};

} // namespace quillo::ui

#pragma once

#include "ui/kit/Navigator.h"

#include <QCoroTask>

#include <optional>

class QPushButton;

namespace quillo::service {
class AppAuth;
}

namespace quillo::ui {

class ErrorLine;
class FormField;

// Sign-in by user ID or e-mail address, with the ways to sign-up, find-ID and password reset.
class LoginPage : public Page {
    Q_OBJECT

public:
    explicit LoginPage(service::AppAuth *auth, std::optional<QString> message = std::nullopt, QWidget *parent = nullptr);

    bool busy() const { return _busy; }
    FormField *idField() const { return _id; }
    FormField *passwordField() const { return _password; }
    QPushButton *loginButton() const { return _submit; }
    ErrorLine *errorLine() const { return _error; }

    QCoro::Task<> _login();
    void _findId();

private:
    void _setBusy(bool busy);

    service::AppAuth *_auth;
    FormField *_id;
    FormField *_password;
    QPushButton *_submit;
    ErrorLine *_error;
    bool _busy = false;
};

} // namespace quillo::ui

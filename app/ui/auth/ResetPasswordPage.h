/*
 * Declares the password reset page, whose verified address, birth date and busy state decide what
 * its widgets show. The accessors hand out the page's own widgets.
 */
#pragma once

#include "ui/kit/Navigator.h"

#include <QDate>

#include <QCoroTask>

#include <optional>

class QPushButton;

namespace quillo::service {
class AppAuth;
}

namespace quillo::ui {

class EmailCodeBox;
class ErrorLine;
class FormField;

// A forgotten password: verify the e-mail address, confirm the birth date, set a new password.
class ResetPasswordPage : public Page {
    Q_OBJECT

public:
    explicit ResetPasswordPage(service::AppAuth *auth, QWidget *parent = nullptr);

    bool busy() const { return _busy; }
    EmailCodeBox *codeBox() const { return _box; }
    QWidget *resetForm() const { return _form; }
    QPushButton *birthButton() const { return _birthButton; }
    FormField *passwordField() const { return _password; }
    FormField *confirmField() const { return _confirm; }
    QPushButton *saveButton() const { return _saveButton; }
    ErrorLine *errorLine() const { return _error; }
    void setBirth(std::optional<QDate> birth);

    // Both coroutines use the page again after waiting, so they check that it still exists before
    // they touch it.
    QCoro::Task<> _pickBirth();
    QCoro::Task<> _save();

private:
    void _refresh();

    service::AppAuth *_auth;
    // Empty until the code box reports success, then set together with _code; _save does nothing
    // while either is missing.
    std::optional<QString> _email;
    std::optional<QString> _code;
    std::optional<QDate> _birth;
    EmailCodeBox *_box;
    QWidget *_form;
    QPushButton *_birthButton;
    FormField *_password;
    FormField *_confirm;
    QPushButton *_saveButton;
    ErrorLine *_error;
    // True from the start of the reset call until it ends; it blocks a second _save and disables
    // the button.
    bool _busy = false;
};

} // namespace quillo::ui

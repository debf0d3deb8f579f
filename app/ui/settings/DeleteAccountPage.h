#pragma once

#include "ui/kit/Navigator.h"

class QCheckBox;
class QPushButton;

namespace quillo::service {
class AppAuth;
class ChatService;
} // namespace quillo::service

namespace quillo::ui {

class ErrorLine;
class TextField;

// "회원 탈퇴": what deletion means, a tick, the password and a last confirmation. On success the
// stored session is gone and the login screen shows.
class DeleteAccountPage : public Page {
    Q_OBJECT

public:
    DeleteAccountPage(service::ChatService &chat, service::AppAuth &auth, QWidget *parent = nullptr);

    QCheckBox *understood() const { return _tick; }
    TextField *password() const { return _password; }
    QPushButton *submit() const { return _submit; }
    QString errorText() const;

    void _delete();

private:
    QCoro::Task<> _deleting();
    void _sync();

    service::ChatService &_chat;
    service::AppAuth &_auth;
    bool _busy = false;
    QCheckBox *_tick;
    TextField *_password;
    QPushButton *_submit;
    ErrorLine *_error;
};

} // namespace quillo::ui

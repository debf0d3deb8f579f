#pragma once

#include "ui/kit/Navigator.h"

#include <QCoroTask>

#include <memory>

class QPushButton;

namespace quillo::service {
class AppAuth;
class ChatService;
} // namespace quillo::service

namespace quillo::ui {

// What a signed-in user sees until the home screen takes this place: who is signed in, and
// logout. It owns the sign-in's ChatService.
class SignedInPage : public Page {
    Q_OBJECT

public:
    SignedInPage(std::unique_ptr<service::ChatService> chat, service::AppAuth *auth, QWidget *parent = nullptr);
    ~SignedInPage() override;

    service::ChatService *chat() const { return _chat.get(); }
    QPushButton *logoutButton() const { return _logout; }

    QCoro::Task<> _logoutNow();

private:
    std::unique_ptr<service::ChatService> _chat;
    service::AppAuth *_auth;
    QPushButton *_logout;
    bool _busy = false;
};

} // namespace quillo::ui

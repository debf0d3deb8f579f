#pragma once

#include "service/Session.h"

#include <QCoroTask>

#include <memory>

class QWidget;

namespace quillo::service {
class AppAuth;
class ChatService;
} // namespace quillo::service

namespace quillo::ui {

// Where every sign-in ends: stores the session, starts the one ChatService of this sign-in (every
// later session is stored too), starts the character catalogue load and shows the home screen in
// place of every other screen. A failure of the start reaches the caller; nothing is shown when
// `context` has gone away meanwhile.
QCoro::Task<> enterHome(QWidget *context, service::AppAuth *auth, service::Session session);

// The last step of enterHome: the started service's home screen becomes the only screen.
void showHome(QWidget *context, std::unique_ptr<service::ChatService> chat, service::AppAuth *auth);

// The login screen as the only screen (after logout, a failed new sign-in or account deletion).
// The caller has stopped the chat service and, where needed, cleared the stored session.
void backToLogin(QWidget *context, service::AppAuth *auth);

} // namespace quillo::ui

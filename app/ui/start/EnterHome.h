#pragma once

#include "service/Session.h"

#include <QCoroTask>

#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace quillo::service {
class AppAuth;
class ChatService;
} // namespace quillo::service

namespace quillo::ui {

// Where every sign-in ends: stores the session, starts the one ChatService of this sign-in (every
// later session is stored too) on the account's local history (encrypted with its key from the
// secure store; none without one), starts the character catalogue load and shows the home screen
// in place of every other screen. A failure of the start reaches the caller; nothing is shown when
// `context` has gone away meanwhile.
QCoro::Task<> enterHome(QWidget *context, service::AppAuth *auth, service::Session session);

// The last step of enterHome: the started service's home screen becomes the only screen.
void showHome(QWidget *context, std::unique_ptr<service::ChatService> chat, service::AppAuth *auth);

// Logout: stops the push bridge and the chat service, logs the session out at the server (a failure
// there is ignored), forgets the stored session and shows the login screen. With `clearHistory`
// the account's local history, its drafts and its key go too.
QCoro::Task<> signOut(QWidget *context, service::ChatService *chat, service::AppAuth *auth,
                      bool clearHistory = false);

// The service ended the sign-in (the password changed on another device, the session revoked):
// the chat service stops, the stored session is forgotten and the login screen says why.
QCoro::Task<> sessionEnded(QWidget *context, service::ChatService *chat, service::AppAuth *auth);
// "다른 기기에서 비밀번호가 바뀌었거나 로그아웃되어 다시 로그인해야 합니다"
QString sessionEndedText();

// The login screen as the only screen (after logout, a failed new sign-in or account deletion),
// with `message` on its error line. The caller has stopped the chat service and, where needed,
// cleared the stored session.
void backToLogin(QWidget *context, service::AppAuth *auth, std::optional<QString> message = std::nullopt);

} // namespace quillo::ui

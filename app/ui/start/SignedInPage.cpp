/*
 * Shows the signed-in account with a logout button and owns the ChatService behind it. That
 * service is closed on one of two paths: _logoutNow() closes it, logs out and returns to the login
 * screen, or the destructor hands a service that is still open to a detached task.
 */
#include "SignedInPage.h"

#include "EnterHome.h"

#include "diagnostics/Async.h"
#include "service/AppAuth.h"
#include "service/chat/ChatService.h"
#include "ui/auth/FormParts.h"
#include "ui/kit/CharacterAvatar.h"
#include "ui/kit/Views.h"

#include <QPointer>
#include <QVBoxLayout>

namespace quillo::ui {

SignedInPage::SignedInPage(std::unique_ptr<service::ChatService> chat, service::AppAuth *auth, QWidget *parent)
    : Page(QStringLiteral("Quillo"), parent)
    , _chat(std::move(chat))
    , _auth(auth)
{
    auto *form = new FormScroll({24, 48, 24, 24});
    QVBoxLayout *column = form->column();
    const service::Person &me = _chat->me();
    auto *avatar = new CharacterAvatar(me.avatar, 96);
    avatar->setAccessibleName(QStringLiteral("내 캐릭터"));
    column->addWidget(avatar, 0, Qt::AlignHCenter);
    // An account without a display name shows its username here.
    QLabel *name = formText(me.name.isEmpty() ? me.username : me.name, 20);
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(name);
    QLabel *id = formText(idText(me.username), 13, true);
    id->setAlignment(Qt::AlignCenter);
    column->addWidget(id);
    column->addSpacing(16);
    QLabel *signedIn = formText(QStringLiteral("로그인되었습니다"), 15);
    signedIn->setAlignment(Qt::AlignCenter);
    column->addWidget(signedIn);
    column->addSpacing(16);
    _logout = formButton(QStringLiteral("로그아웃"), ButtonKind::outlined);
    connect(_logout, &QPushButton::clicked, this, [this] { diagnostics::runDetached(_logoutNow()); });
    column->addWidget(_logout);
    setBody(form);
}

SignedInPage::~SignedInPage()
{
    if (_chat && !_chat->isClosed()) {
        // The service's shutdown outlives the page.
        service::ChatService *chat = _chat.release();
        // Without a parent no QObject tree can delete the service while `owned` below holds it.
        chat->setParent(nullptr);
        // The service comes in as a parameter and not as a capture: a coroutine copies its
        // parameters into its frame, while captures would die with the temporary lambda at its
        // first suspension.
        diagnostics::runDetached([](service::ChatService *chat) -> QCoro::Task<> {
            std::unique_ptr<service::ChatService> owned(chat);
            co_await owned->close();
        }(chat));
    }
}

QCoro::Task<> SignedInPage::_logoutNow()
{
    if (_busy)
        co_return;
    _busy = true;
    _logout->setEnabled(false);
    // The page may be deleted during the waits below, so what they need is copied into locals
    // first and `self` is checked before the page is used again.
    QPointer<SignedInPage> self(this);
    service::AppAuth *auth = _auth;
    const service::Session session = _chat->session();
    co_await _chat->close();
    co_await auth->auth().logout(session);
    co_await auth->clearSession();
    if (self)
        backToLogin(self, auth);
}

} // namespace quillo::ui

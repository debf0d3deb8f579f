/*
 * Moves the application between the signed-out and the signed-in state. enterHome() saves the
 * session, starts a ChatService and hands it to the home page; signOut() and sessionEnded() close
 * that service, clear the stored session and end in backToLogin(). Each switch clears the root
 * navigator's screens, so widgets and the service can disappear while a coroutine waits; QPointers
 * are checked before such objects are used again.
 */
#include "EnterHome.h"

#include "diagnostics/Async.h"
#include "prefs/Push.h"
#include "service/AppAuth.h"
#include "service/CharacterCatalog.h"
#include "service/chat/ChatService.h"
#include "service/chat/HistoryStore.h"
#include "ui/auth/LoginPage.h"
#include "ui/home/HomePage.h"
#include "ui/kit/Navigator.h"

#include <QPointer>

namespace quillo::ui {

QCoro::Task<> enterHome(QWidget *context, service::AppAuth *auth, service::Session session)
{
    QPointer<QWidget> screen(context);
    co_await auth->saveSession(session);

    service::ChatSettings settings = service::ChatSettings::configured();
    // Without a key the settings keep what configured() gave them.
    if (const std::optional<QByteArray> key = co_await auth->historyKey(session.userId))
        settings.historyKey = *key;
    auto chat = std::make_unique<service::ChatService>(std::move(settings));
    // The callback holds the plain `auth` pointer, so AppAuth has to outlive the service.
    chat->setOnSession([auth](const service::Session &fresh) { diagnostics::runDetached(auth->saveSession(fresh)); });
    // co_await is not allowed inside a catch handler, so the exception is kept, the service closed
    // after the handler, and the exception then thrown on to the caller.
    std::exception_ptr failure;
    try {
        co_await chat->start(session);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Nothing of a half-started sign-in stays running.
        co_await chat->close();
        std::rethrow_exception(failure);
    }

    // The catalogue load runs detached and can outlast this sign-in. The loader therefore holds a
    // guarded pointer and answers with an empty list once the service is gone.
    QPointer<service::ChatService> source(chat.get());
    diagnostics::runDetached(service::CharacterCatalog::instance().load(
        [source](std::optional<QString> kind) -> QCoro::Task<QList<service::CharacterInfo>> {
            if (!source)
                co_return QList<service::CharacterInfo>();
            co_return co_await source->characterList(kind);
        }));

    if (!screen) {
        co_await chat->close();
        co_return;
    }
    showHome(screen, std::move(chat), auth);
}

void showHome(QWidget *context, std::unique_ptr<service::ChatService> chat, service::AppAuth *auth)
{
    Navigator *root = Navigator::rootOf(context);
    if (!root)
        return;
    // The page is built on a reference while `chat` still owns the service; adopt() then takes the
    // ownership over.
    auto *home = new HomePage(*chat, *auth);
    home->adopt(std::move(chat));
    diagnostics::runDetached(root->clearAndPush(home));
}

QCoro::Task<> signOut(QWidget *context, service::ChatService *chat, service::AppAuth *auth, bool clearHistory)
{
    QPointer<QWidget> screen(context);
    co_await prefs::Push::instance().stop();
    // Session and folder are copied before close(), because the service may be destroyed during
    // that wait and both are needed afterwards.
    const service::Session session = chat->session();
    const QString historyFolder = chat->settings().historyFolder;
    QPointer<service::ChatService> alive(chat);
    co_await chat->close();
    if (clearHistory) {
        if (alive)
            alive->clearLocalHistory();
        else
            service::HistoryStore::remove(historyFolder, session.userId); // closed with the service
        co_await auth->forgetHistoryKey(session.userId);
    }
    // A failed server logout does not keep the user signed in here.
    co_await auth->auth().logout(session);
    co_await auth->clearSession();
    if (screen)
        backToLogin(screen, auth);
}

QString sessionEndedText()
{
    return QStringLiteral("다른 기기에서 비밀번호가 바뀌었거나 로그아웃되어 다시 로그인해야 합니다");
}

QCoro::Task<> sessionEnded(QWidget *context, service::ChatService *chat, service::AppAuth *auth)
{
    QPointer<QWidget> screen(context);
    QPointer<service::ChatService> service(chat);
    co_await prefs::Push::instance().stop();
    if (service)
        co_await service->close();
    // The session is dead at the service: nothing to log out there, nothing to keep here.
    co_await auth->clearSession();
    if (screen)
        backToLogin(screen, auth, sessionEndedText());
}

void backToLogin(QWidget *context, service::AppAuth *auth, std::optional<QString> message)
{
    if (Navigator *root = Navigator::rootOf(context))
        diagnostics::runDetached(root->clearAndPush(new LoginPage(auth, std::move(message))));
}

} // namespace quillo::ui

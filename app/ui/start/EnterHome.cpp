#include "EnterHome.h"

#include "SignedInPage.h"

#include "diagnostics/Async.h"
#include "service/AppAuth.h"
#include "service/CharacterCatalog.h"
#include "service/chat/ChatService.h"
#include "ui/auth/LoginPage.h"
#include "ui/kit/Navigator.h"

#include <QPointer>

namespace quillo::ui {

QCoro::Task<> enterHome(QWidget *context, service::AppAuth *auth, service::Session session)
{
    QPointer<QWidget> screen(context);
    co_await auth->saveSession(session);

    auto chat = std::make_unique<service::ChatService>();
    chat->setOnSession([auth](const service::Session &fresh) { diagnostics::runDetached(auth->saveSession(fresh)); });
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
    diagnostics::runDetached(root->clearAndPush(new SignedInPage(std::move(chat), auth)));
}

void backToLogin(QWidget *context, service::AppAuth *auth)
{
    if (Navigator *root = Navigator::rootOf(context))
        diagnostics::runDetached(root->clearAndPush(new LoginPage(auth)));
}

} // namespace quillo::ui

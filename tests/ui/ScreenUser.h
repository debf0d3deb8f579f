#pragma once

// A user of a real quillo-server signed in the way the application does (e-mail and password,
// a session with its refresh token), with a chat service and a window showing one navigator.

#include "FunctionsClient.h"
#include "ServerProcess.h"
#include "CoroTest.h"
#include "ScreenActions.h"

#include "diagnostics/Async.h"
#include "diagnostics/Diagnostics.h"
#include "service/AppAuth.h"
#include "service/AuthService.h"
#include "service/SecureStore.h"
#include "service/Session.h"
#include "service/chat/ChatService.h"
#include "ui/chat/ChatPage.h"
#include "ui/kit/Navigator.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/Toast.h"

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace quillo::test {

struct ScreenUser {
    FunctionsClient::Member member;
    std::shared_ptr<service::MemoryStore> secrets;
    std::unique_ptr<service::AppAuth> auth;
    std::unique_ptr<service::ChatService> chat;
    QWidget window;
    ui::Navigator *root = nullptr;
    ui::Page *home = nullptr;

    // With `historyFolder` the secure store stands for the platform's, and the chat service keeps
    // its encrypted history there as the app does; without, it has neither.
    ScreenUser(ServerProcess &server, FunctionsClient::Member signedUp, QSize size = {1200, 800},
               const QString &historyFolder = {})
        : member(std::move(signedUp))
    {
        const QString base = server.baseUrl().toString(QUrl::StripTrailingSlash);
        secrets = std::make_shared<service::MemoryStore>(!historyFolder.isEmpty());
        auth = runTask(service::AppAuth::open(secrets, base, server.serverKey()));
        const service::Session session = runTask(auth->auth().login(member.kelId, member.password));
        runTask(auth->saveSession(session));
        service::ChatSettings settings;
        settings.baseUrl = base;
        settings.serverKey = server.serverKey();
        settings.historyFolder = historyFolder;
        settings.historyKey = runTask(auth->historyKey(session.userId)).value_or(QByteArray());
        settings.waitConnectedMs = 3000;
        settings.backoffFirstMs = 200;
        chat = std::make_unique<service::ChatService>(settings);
        service::AppAuth *store = auth.get();
        chat->setOnSession([store](const service::Session &next) { diagnostics::runDetached(store->saveSession(next)); });
        try {
            runTask(chat->start(session));
        } catch (...) {
            // What the service logged tells why it could not start.
            for (const auto &entry : diagnostics::Diagnostics::instance().entries())
                qWarning("%s", qPrintable(entry.toString()));
            throw;
        }

        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        root = new ui::Navigator(&window);
        column->addWidget(root);
        ui::markOverlayHost(&window);
        home = new ui::Page(QStringLiteral("홈"));
        diagnostics::runDetached(root->push(home, false));
        window.resize(size);
        window.show();
        QTest::qWaitForWindowExposed(&window);
    }

    ui::ChatPage *page() const { return qobject_cast<ui::ChatPage *>(root->top()); }

    QString toastText() const { return test::toastText(&window); }

    // Presses a button of the topmost sheet or dialog (not inside QTRY_*: it acts once).
    bool press(const QString &objectName) { return pressInOverlay(root, objectName); }
};

} // namespace quillo::test

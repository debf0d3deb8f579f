#pragma once

// Signed-in users of a real quillo-server, each with a window that shows one navigator, for the
// chat screen tests, the screenshots and the benchmark.

#include "FunctionsClient.h"
#include "ServerProcess.h"
#include "CoroTest.h"
#include "ScreenActions.h"

#include "diagnostics/Async.h"
#include "service/Session.h"
#include "service/chat/ChatService.h"
#include "ui/chat/ChatPage.h"
#include "ui/chat/OpenRoom.h"
#include "ui/kit/Navigator.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/Toast.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace quillo::test {

struct ChatUser {
    FunctionsClient::Member member;
    std::unique_ptr<service::ChatService> chat;
    QWidget window;
    ui::Navigator *root = nullptr;
    ui::Page *home = nullptr;

    ChatUser(ServerProcess &server, FunctionsClient &functions, FunctionsClient::Member signedUp,
             QSize size = {1200, 800})
        : member(std::move(signedUp))
    {
        // A full session, refresh token included, as the login screen gets it.
        const RestAnswer login = functions.login(member.email, member.password);
        const service::Session session = service::Session::fromTokens(
            login.body.value(QStringLiteral("token")).toString(), login.body.value(QStringLiteral("refresh_token")).toString());
        service::ChatSettings settings;
        settings.baseUrl = server.baseUrl().toString(QUrl::StripTrailingSlash);
        settings.serverKey = server.serverKey();
        settings.waitConnectedMs = 1500;
        settings.backoffFirstMs = 200;
        chat = std::make_unique<service::ChatService>(settings);
        runTask(chat->start(session));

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

    // The chat screen on top, or none.
    ui::ChatPage *page() const { return qobject_cast<ui::ChatPage *>(root->top()); }

    // Opens the room's screen from the home page, as a tap in the room list does.
    ui::ChatPage *open(const service::ChatRoom &room)
    {
        root->popToFirst();
        ui::resetTapGuard();
        runTask(ui::openRoom(home, chat.get(), room));
        QTest::qWaitFor([this, room] { return page() && page()->room() == room && !root->animating(); }, 5000);
        activate();
        return page();
    }

    // The room's chat screen: the one on top, else opened; so that a test needs no other's screen.
    ui::ChatPage *show(const service::ChatRoom &room)
    {
        if (ui::ChatPage *shown = page(); shown && shown->room() == room)
            return shown;
        return open(room);
    }

    // Makes this user's window the active one (keyboard focus goes to one window at a time).
    void activate()
    {
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        QTest::qWaitForWindowActive(&window, 2000);
    }

    bool hasOverlay() const { return ui::Overlay::topOf(root) != nullptr; }

    QString toastText() const { return test::toastText(&window); }

    // Presses a button of the topmost sheet or dialog (not inside QTRY_*: it acts once).
    bool press(const QString &objectName) { return pressInOverlay(root, objectName); }
};

} // namespace quillo::test

#pragma once

// Signed-in users of a real quillo-server, each with a window that shows one navigator, for the
// chat screen tests, the screenshots and the benchmark.

#include "FunctionsClient.h"
#include "ServerProcess.h"
#include "CoroTest.h"

#include "diagnostics/Async.h"
#include "service/Session.h"
#include "service/chat/ChatService.h"
#include "ui/chat/ChatPage.h"
#include "ui/chat/OpenRoom.h"
#include "ui/kit/Navigator.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/Toast.h"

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

    ChatUser(ServerProcess &server, FunctionsClient::Member signedUp, QSize size = {1200, 800})
        : member(std::move(signedUp))
    {
        service::ChatSettings settings;
        settings.baseUrl = server.baseUrl().toString(QUrl::StripTrailingSlash);
        settings.serverKey = server.serverKey();
        settings.waitConnectedMs = 1500;
        settings.backoffFirstMs = 200;
        chat = std::make_unique<service::ChatService>(settings);
        runTask(chat->start(service::Session::fromTokens(member.token, QString())));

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

    ui::ChatPage *open(const service::ChatRoom &room)
    {
        ui::resetTapGuard();
        runTask(ui::openRoom(home, chat.get(), room));
        QTest::qWaitFor([this] { return page() && !root->animating(); }, 5000);
        return page();
    }

    QString toastText() const
    {
        ui::Toast *toast = ui::Toast::current(&window);
        return toast ? toast->text() : QString();
    }

    // Presses a button of the topmost sheet or dialog.
    bool press(const QString &objectName)
    {
        ui::Overlay *overlay = ui::Overlay::topOf(root);
        if (!overlay)
            return false;
        auto *button = overlay->findChild<QPushButton *>(objectName);
        if (!button)
            return false;
        button->click();
        return true;
    }
};

} // namespace quillo::test

#pragma once

// Users and ChatService instances on a real quillo-server, for the chat client's tests and benchmark.

#include "CoroTest.h"
#include "ServerProcess.h"
#include "service/AuthService.h"
#include "service/NakamaClient.h"
#include "service/ServerStatus.h"
#include "service/Session.h"
#include "service/chat/ChatService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

#include <functional>
#include <memory>

namespace quillo::test {

inline QString baseOf(const ServerProcess &server)
{
    QString base = server.baseUrl().toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// Product settings with the given service; `fast` shortens every wait so fault tests take seconds.
inline service::ChatSettings chatSettings(const ServerProcess &server, bool fast = true)
{
    service::ChatSettings settings;
    settings.baseUrl = baseOf(server);
    settings.serverKey = server.serverKey();
    if (fast) {
        settings.realtimeTimeoutMs = 1500;
        settings.checkIntervalMs = 500;
        settings.waitConnectedMs = 10000;
        settings.backoffFirstMs = 100;
        settings.backoffDoubleBelowMs = 800;
        settings.backoffMaxMs = 1000;
    }
    return settings;
}

inline QString uniqueName(const QString &prefix)
{
    return prefix + QString::number(QRandomGenerator::global()->bounded(100000, 999999));
}

// A new device account with a user name of its own: quick, and a full user of the friend graph,
// the socket and the chat functions.
inline service::Session deviceUser(ServerProcess &server, const QString &username)
{
    service::NakamaClient client(baseOf(server), server.serverKey());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("create"), QStringLiteral("true"));
    query.addQueryItem(QStringLiteral("username"), username);
    const QJsonObject body{{QStringLiteral("id"), QStringLiteral("test-device-") + username}};
    const QJsonObject answer = runTask(client.call("POST", QStringLiteral("/v2/account/authenticate/device"), query,
                                                   QString(), QJsonValue(body), 15000));
    return service::sessionFromAnswer(answer);
}

// A full sign-up with e-mail code and password, as the wizard does it.
inline service::Session signedUpUser(ServerProcess &server, const QString &kelId, const QString &password)
{
    const QString email = kelId + QStringLiteral("@quillo-mail.kr");
    service::AuthService auth(baseOf(server), server.serverKey(), QStringLiteral("vantor-") + kelId);
    runTask(auth.sendCode(email, QStringLiteral("signup")));
    QDir outbox(server.dataDir() + QStringLiteral("/outbox"));
    QString code;
    for (const QFileInfo &mail : outbox.entryInfoList(QDir::Files, QDir::Time)) {
        QFile file(mail.filePath());
        file.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(file.readAll());
        if (!text.contains(email))
            continue;
        code = QRegularExpression(QStringLiteral("\\b(\\d{6})\\b")).match(text).captured(1);
        break;
    }
    runTask(auth.checkCode(email, QStringLiteral("signup"), code));
    const service::SignupProfile profile{QStringLiteral("이") + kelId.right(6), QDate(1999, 5, 5), QStringLiteral("KR"),
                                         QStringLiteral("B01"), QStringLiteral("#2F6BD8")};
    return runTask(auth.signup(code, email, password, profile, QString(), kelId));
}

// A started ChatService of a user.
struct ChatUser {
    service::Session session;
    std::unique_ptr<service::ChatService> chat;

    const QString &id() const { return session.userId; }
    const QString &name() const { return session.username; }
};

inline ChatUser startUser(ServerProcess &server, const service::Session &session,
                          service::ChatSettings settings)
{
    ChatUser user{session, std::make_unique<service::ChatService>(std::move(settings))};
    runTask(user.chat->start(session));
    return user;
}

inline const QString testPassword = QStringLiteral("quillo-pass-26");

// A signed-up user (the chat functions refuse guest device accounts) with a started service.
inline ChatUser startUser(ServerProcess &server, const QString &prefix, bool fast = true)
{
    return startUser(server, signedUpUser(server, uniqueName(prefix), testPassword), chatSettings(server, fast));
}

// Spins the event loop until `done` holds or `timeoutMs` passes; the outcome of `done`.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        spin(20);
    }
    return true;
}

} // namespace quillo::test

namespace quillo::test {

// Makes two started users mutual friends and waits until both lists say so.
inline void befriend(ChatUser &a, ChatUser &b)
{
    runTask(a.chat->addFriend(b.name()));
    runTask(b.chat->acceptFriend(a.id()));
    waitUntil([&] {
        return a.chat->friendState(b.id()) == service::FriendState::friend_
            && b.chat->friendState(a.id()) == service::FriendState::friend_;
    });
}

} // namespace quillo::test

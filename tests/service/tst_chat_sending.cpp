// Sending against a real service that freezes (SIGSTOP), dies (kill -9) or refuses: a message
// shows at once as pending and ends either stored exactly once or visibly failed, never both; a
// failed one goes out again under its client id; a blocked sender is refused in Korean.

#include "ChatFixture.h"
#include "RowLock.h"

#include "diagnostics/Diagnostics.h"
#include "diagnostics/Failures.h"
#include "service/ErrorText.h"
#include "service/ServerError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

#include <vector>

using namespace quillo;
using namespace quillo::service;
using namespace quillo::test;

namespace {

// Every text body of the room as the service stored it, in store order.
QStringList storedBodies(ServerProcess &server, ChatService &reader, const QString &roomId)
{
    NakamaClient client(baseOf(server), server.serverKey());
    QStringList bodies;
    QString cursor;
    do {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("limit"), QStringLiteral("100"));
        query.addQueryItem(QStringLiteral("forward"), QStringLiteral("true"));
        if (!cursor.isEmpty())
            query.addQueryItem(QStringLiteral("cursor"), cursor);
        const QJsonObject page = runTask(client.call("GET", QStringLiteral("/v2/channel/") + QString::fromLatin1(QUrl::toPercentEncoding(roomId)),
                                                     query, reader.session().token, std::nullopt, 15000));
        for (const QJsonValue value : page.value(QStringLiteral("messages")).toArray()) {
            const QJsonObject content =
                QJsonDocument::fromJson(value.toObject().value(QStringLiteral("content")).toString().toUtf8()).object();
            if (content.value(QStringLiteral("t")) == QStringLiteral("text"))
                bodies << content.value(QStringLiteral("body")).toString();
        }
        cursor = page.value(QStringLiteral("next_cursor")).toString();
    } while (!cursor.isEmpty());
    return bodies;
}

// The room's messages on their way or failed, by body.
QStringList outgoing(const ChatRoom &room, ChatMessage::Delivery delivery)
{
    QStringList bodies;
    for (const ChatMessage &message : room.messages())
        if (message.delivery == delivery)
            bodies << message.body;
    return bodies;
}

// Sends run side by side; each records how it ended: body -> failure, nullptr when stored.
struct Sends {
    using Ends = QHash<QString, std::exception_ptr>;
    std::shared_ptr<Ends> ended = std::make_shared<Ends>();
    std::vector<QCoro::Task<>> running;

    void start(ChatService &chat, const ChatRoom &room, const QString &body)
    {
        auto one = [](std::shared_ptr<Ends> ended, QCoro::Task<> sending, QString body) -> QCoro::Task<> {
            std::exception_ptr failure;
            try {
                co_await std::move(sending);
            } catch (...) {
                failure = std::current_exception();
            }
            ended->insert(body, failure);
        };
        running.push_back(one(ended, chat.send(room, body), body));
    }
    bool allEnded(int count) const { return ended->size() == count; }
};

} // namespace

class TestChatSending : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(_server.start(), _server.output().constData());
        ServerStatus::reset();
        ServerStatus::instance().setBaseUrl(baseOf(_server));
    }

    void init()
    {
        diagnostics::Diagnostics::reset();
        if (!_server.isRunning())
            QVERIFY(_server.restart());
    }

    void messageShowsPendingUntilStored()
    {
        ChatUser a = startUser(_server, "pend");
        ChatUser b = startUser(_server, "pendb");
        const ChatRoom room = runTask(a.chat->openDirect(b.id()));
        auto sending = a.chat->send(room, "곧 갑니다");
        // On screen at once, with a clock, before the service has answered.
        QCOMPARE(outgoing(room, ChatMessage::Delivery::pending), QStringList{"곧 갑니다"});
        QVERIFY(room.messages().constLast().id.startsWith(QStringLiteral("out:")));
        runTask(std::move(sending));
        QVERIFY(waitUntil([&] { return room.messages().constLast().seq > 0; }));
        QVERIFY(outgoing(room, ChatMessage::Delivery::pending).isEmpty());
        QCOMPARE(room.messages().size(), 1);
        QVERIFY(!room.messages().constLast().id.startsWith(QStringLiteral("out:")));
        QCOMPARE(storedBodies(_server, *a.chat, room.id()), QStringList{"곧 갑니다"});
        runTask(a.chat->close());
        runTask(b.chat->close());
    }

    // The service freezes while messages are out: their answers never come in time. Once it
    // thaws, each is stored exactly once and none was reported failed.
    void frozenServiceStoresEachMessageOnce()
    {
        ChatUser a = startUser(_server, "frz");
        ChatUser b = startUser(_server, "frzb");
        const ChatRoom room = runTask(a.chat->openDirect(b.id()));
        runTask(a.chat->send(room, "0"));
        Sends sends;
        _server.suspend();
        for (int i = 1; i <= 4; ++i)
            sends.start(*a.chat, room, QString::number(i));
        // Well past the realtime time-out: the connection is given up for lost.
        const bool lost = waitUntil([&] { return !a.chat->isConnected(); }, 15000);
        spin(1000);
        const QStringList failedWhileFrozen = outgoing(room, ChatMessage::Delivery::failed);
        const QStringList pendingWhileFrozen = outgoing(room, ChatMessage::Delivery::pending);
        _server.resume();
        QVERIFY(lost);
        QVERIFY2(failedWhileFrozen.isEmpty(), qPrintable(failedWhileFrozen.join(',')));
        QCOMPARE(pendingWhileFrozen.size(), 4);
        QVERIFY(waitUntil([&] { return sends.allEnded(4); }, 40000));
        for (auto it = sends.ended->cbegin(); it != sends.ended->cend(); ++it)
            QVERIFY2(!it.value(), qPrintable(it.key() + ": " + (it.value() ? diagnostics::textOf(it.value()) : QString())));
        QStringList stored = storedBodies(_server, *a.chat, room.id());
        std::sort(stored.begin(), stored.end());
        QCOMPARE(stored, (QStringList{"0", "1", "2", "3", "4"}));
        QVERIFY(waitUntil([&] { return outgoing(room, ChatMessage::Delivery::pending).isEmpty(); }));
        QCOMPARE(room.messages().size(), 5);
        runTask(a.chat->close());
        runTask(b.chat->close());
    }

    // On Nakama a message is numbered in the hook and stored after it. A send held there (its
    // room's row locked, then Nakama frozen) outlives the client's wait; it is stored once Nakama
    // thaws, and the client, connected anew, sends it again. Nakama answers that resend with the
    // stored message (ALREADY_SENT) rather than an acknowledgement: the message ends delivered,
    // stored once, never shown failed.
    void resendOfAStoredMessageEndsDelivered()
    {
        if (!ServerProcess::onNakama())
            QSKIP("quillo-server stores and answers a message in one transaction: no send is half stored");
        ChatUser a = startUser(_server, "held");
        ChatUser b = startUser(_server, "heldb");
        const ChatRoom room = runTask(a.chat->openDirect(b.id()));
        runTask(a.chat->send(room, "먼저"));
        auto lock = std::make_unique<RowLock>(_server, QStringLiteral("quillo_rooms"), room.id());
        QVERIFY(lock->held());
        Sends sends;
        sends.start(*a.chat, room, "잠긴 방");
        // Its hook has taken it (the first message's id and this one's), now it waits for the room.
        const QString claims = QStringLiteral("SELECT count(*) FROM quillo_sent_ids WHERE sender_id = '%1'").arg(a.id());
        QVERIFY(waitUntil([&] { return queryAnswer(_server, claims) == "2"; }));
        _server.suspend();
        const bool lost = waitUntil([&] { return !a.chat->isConnected(); }, 15000);
        const bool released = lock->release();
        _server.resume();
        QVERIFY(lost);
        QVERIFY(released);
        QVERIFY(waitUntil([&] { return sends.allEnded(1); }, 40000));
        const std::exception_ptr failure = sends.ended->value(QStringLiteral("잠긴 방"));
        QVERIFY2(!failure, qPrintable(failure ? diagnostics::textOf(failure) : QString()));
        QVERIFY(outgoing(room, ChatMessage::Delivery::failed).isEmpty());
        QVERIFY(waitUntil([&] { return outgoing(room, ChatMessage::Delivery::pending).isEmpty(); }));
        QCOMPARE(storedBodies(_server, *a.chat, room.id()), (QStringList{"먼저", "잠긴 방"}));
        QCOMPARE(room.messages().size(), 2);
        runTask(a.chat->close());
        runTask(b.chat->close());
    }

    // The service is killed while messages are out and comes back: every message ends stored
    // once or failed (and then not stored), never both.
    void killedServiceEndsEachMessageOnceOrFailed()
    {
        if (ServerProcess::onNakama())
            QSKIP("Nakama 3.15 keeps its sessions in memory: a restarted Nakama has signed everyone out");
        ChatUser a = startUser(_server, "kil");
        ChatUser b = startUser(_server, "kilb");
        const ChatRoom room = runTask(a.chat->openDirect(b.id()));
        Sends sends;
        constexpr int count = 30;
        // Some go out before the kill, some into the dead socket, some while the service is away.
        for (int i = 0; i < count; ++i) {
            sends.start(*a.chat, room, QString::number(i));
            if (i % 3 == 0)
                spin(20);
            if (i == 12)
                _server.kill();
        }
        spin(500);
        QVERIFY(_server.restart());
        QVERIFY(waitUntil([&] { return sends.allEnded(count); }, 60000));
        const QStringList stored = storedBodies(_server, *a.chat, room.id());
        QCOMPARE(QSet<QString>(stored.cbegin(), stored.cend()).size(), stored.size()); // none twice
        QVERIFY(waitUntil([&] { return outgoing(room, ChatMessage::Delivery::pending).isEmpty(); }));
        const QStringList failed = outgoing(room, ChatMessage::Delivery::failed);
        for (auto it = sends.ended->cbegin(); it != sends.ended->cend(); ++it) {
            if (it.value()) {
                QVERIFY2(!stored.contains(it.key()), qPrintable(it.key() + " failed and was stored"));
                QVERIFY2(failed.contains(it.key()), qPrintable(it.key() + " failed but is not shown failed"));
            } else {
                QVERIFY2(stored.contains(it.key()), qPrintable(it.key() + " lost"));
            }
        }
        runTask(a.chat->close());
        runTask(b.chat->close());
    }

    // A message that never left (no connection) is failed; sent again it is stored once.
    void failedMessageGoesOutAgainOnce()
    {
        if (ServerProcess::onNakama())
            QSKIP("Nakama 3.15 keeps its sessions in memory: a restarted Nakama has signed everyone out");
        ChatSettings settings = chatSettings(_server);
        settings.waitConnectedMs = 500;
        ChatUser a = startUser(_server, signedUpUser(_server, uniqueName("again"), testPassword), settings);
        ChatUser b = startUser(_server, "againb");
        const ChatRoom room = runTask(a.chat->openDirect(b.id()));
        _server.kill();
        QVERIFY(waitUntil([&] { return !a.chat->isConnected(); }));
        const auto failure = failureOf(a.chat->send(room, "다시"));
        QVERIFY(failure);
        QCOMPARE(errorText(failure), QStringLiteral("서버 연결이 끊겨 다시 연결하는 중입니다"));
        QCOMPARE(outgoing(room, ChatMessage::Delivery::failed), QStringList{"다시"});
        const QString failedId = room.messages().constLast().id;

        QVERIFY(_server.restart());
        QVERIFY(waitUntil([&] { return a.chat->isConnected(); }, 20000));
        runTask(a.chat->resend(room, failedId));
        runTask(a.chat->resend(room, failedId)); // delivered: nothing left to resend
        QVERIFY(waitUntil([&] { return outgoing(room, ChatMessage::Delivery::failed).isEmpty()
                                    && outgoing(room, ChatMessage::Delivery::pending).isEmpty(); }));
        QCOMPARE(storedBodies(_server, *a.chat, room.id()), QStringList{"다시"});

        // A failed message can also be dropped.
        _server.kill();
        QVERIFY(waitUntil([&] { return !a.chat->isConnected(); }));
        QVERIFY(failureOf(a.chat->send(room, "버릴 말")));
        a.chat->discard(room, room.messages().constLast().id);
        QVERIFY(outgoing(room, ChatMessage::Delivery::failed).isEmpty());
        QVERIFY(_server.restart());
        runTask(a.chat->close());
        runTask(b.chat->close());
    }

    // B's room is open when A blocks B: B's next message is refused, in Korean, and never reaches A.
    void blockedSenderIsRefused()
    {
        ChatUser a = startUser(_server, "blk");
        ChatUser b = startUser(_server, "blkb");
        befriend(a, b);
        const ChatRoom theirs = runTask(b.chat->openDirect(a.id()));
        runTask(b.chat->send(theirs, "차단 전"));
        runTask(a.chat->blockUser(b.id()));
        const auto failure = failureOf(b.chat->send(theirs, "차단 뒤"));
        QCOMPARE(errorText(failure), QStringLiteral("상대가 나를 차단해 메시지를 보낼 수 없습니다"));
        QCOMPARE(outgoing(theirs, ChatMessage::Delivery::failed), QStringList{"차단 뒤"});
        QCOMPARE(storedBodies(_server, *a.chat, theirs.id()), QStringList{"차단 전"});
        // Opening the room again is refused the same way.
        QCOMPARE(errorText(failureOf(b.chat->openDirect(a.id()))),
                 QStringLiteral("상대가 나를 차단해 메시지를 보낼 수 없습니다"));
        runTask(a.chat->close());
        runTask(b.chat->close());
    }

private:
    ServerProcess _server;
};

QTEST_GUILESS_MAIN(TestChatSending)
#include "tst_chat_sending.moc"

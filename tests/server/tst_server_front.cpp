// The connection front of a real quillo-server over raw sockets: bounded heads and bodies refused
// from their declared size, time limits, connection caps, keep-alive and pipelining, and the
// /ws upgrade decided before any socket is upgraded.
#include "ChatFixture.h"
#include "RawHttp.h"
#include "ServerProcess.h"
#include "WireClient.h"

#include <QtTest>

#include <list>

#include <sys/socket.h>

using namespace quillo::test;

namespace {

QByteArray post(const QByteArray &path, qint64 length, const QByteArray &extra = {})
{
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: "
           + QByteArray::number(length) + "\r\n" + extra + "\r\n";
}

QByteArray upgradeHead(const QByteArray &query, const QByteArray &extra = {})
{
    return "GET /ws" + query + " HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" + extra + "\r\n";
}

const QByteArray kHealth = "GET /healthcheck HTTP/1.1\r\nHost: x\r\n\r\n";

// One binary WebSocket frame as a client sends it: masked, unless asked otherwise.
QByteArray clientFrame(const QByteArray &payload, bool masked = true)
{
    const char maskBit = masked ? char(0x80) : char(0);
    QByteArray frame(1, char(0x82));
    const qint64 size = payload.size();
    if (size < 126) {
        frame += char(maskBit | char(size));
    } else if (size < 65536) {
        frame += char(maskBit | 126);
        frame += char(size >> 8);
        frame += char(size & 0xff);
    } else {
        frame += char(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += char((size >> shift) & 0xff);
    }
    if (!masked)
        return frame + payload;
    const char key[4] = {0x11, 0x22, 0x33, 0x44};
    frame += QByteArray(key, 4);
    for (qint64 i = 0; i < size; ++i)
        frame += char(payload[i] ^ key[i % 4]);
    return frame;
}

} // namespace

class ServerFrontTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<RestClient> rest;
    TestUser user;

    int healthStatus() { return rest->call("GET", QStringLiteral("/healthcheck")).status; }

private slots:
    void initTestCase()
    {
        server = std::make_unique<ServerProcess>();
        QVERIFY2(server->start(), server->output().constData());
        rest = std::make_unique<RestClient>(server->baseUrl(), server->serverKey());
        user = rest->deviceUser(QStringLiteral("vantor-front-user"));
        QVERIFY(!user.token.isEmpty());
    }

    // Each refusal comes right after the head, before any body is sent, and ends the connection.
    void refusedFromTheHead_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        const QByteArray avatar = "/upload/avatars/" + QByteArray(32, 'a') + "?token=x";
        QTest::newRow("60 MiB to an RPC") << post("/v2/rpc/chat_list", 60 << 20) << 413 << 3;
        QTest::newRow("60 MiB to the device sign-in") << post("/v2/account/authenticate/device", 60 << 20) << 413 << 3;
        QTest::newRow("60 MiB to the health check") << post("/healthcheck", 60 << 20) << 405 << 12;
        QTest::newRow("60 MiB to an unknown path") << post("/nowhere", 60 << 20) << 404 << 5;
        QTest::newRow("REST body one byte over") << post("/v2/rpc/chat_list", 256 * 1024 + 1) << 413 << 3;
        QTest::newRow("avatar over 1 MiB")
            << ("PUT " + avatar + " HTTP/1.1\r\nContent-Type: image/jpeg\r\nContent-Length: 1048577\r\n\r\n") << 413 << 3;
        QTest::newRow("length beyond 64 bits") << post("/v2/rpc/chat_list", 0).replace("Length: 0", "Length: 99999999999999999999999")
                                               << 413 << 3;
        QTest::newRow("head over 16 KiB")
            << ("GET /healthcheck HTTP/1.1\r\nX-Fill: " + QByteArray(17 * 1024, 'a') + "\r\n\r\n") << 431 << 3;
        QTest::newRow("header line without end") << ("GET /healthcheck HTTP/1.1\r\nX-Fill: " + QByteArray(100 * 1024, 'a'))
                                                 << 431 << 3;
        QTest::newRow("chunked body") << QByteArray("POST /v2/rpc/x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n")
                                      << 411 << 3;
        QTest::newRow("post without length") << QByteArray("POST /v2/rpc/x HTTP/1.1\r\nHost: x\r\n\r\n") << 411 << 3;
        QTest::newRow("two lengths") << post("/v2/rpc/x", 2, "Content-Length: 3\r\n") << 400 << 3;
        QTest::newRow("length and chunked") << post("/v2/rpc/x", 2, "Transfer-Encoding: chunked\r\n") << 400 << 3;
        QTest::newRow("signed length") << post("/v2/rpc/x", 0).replace("Length: 0", "Length: -1") << 400 << 3;
        QTest::newRow("no version") << QByteArray("GET /healthcheck\r\n\r\n") << 400 << 3;
        QTest::newRow("absolute target") << QByteArray("GET http://x/healthcheck HTTP/1.1\r\n\r\n") << 400 << 3;
        QTest::newRow("space before colon") << QByteArray("GET /healthcheck HTTP/1.1\r\nHost : x\r\n\r\n") << 400 << 3;
        QTest::newRow("folded header") << QByteArray("GET /healthcheck HTTP/1.1\r\nX-A: 1\r\n  2\r\n\r\n") << 400 << 3;
        QTest::newRow("control byte in a value") << QByteArray("GET /healthcheck HTTP/1.1\r\nX-A: 1\x01\r\n\r\n") << 400 << 3;
        QTest::newRow("HTTP/2") << QByteArray("GET /healthcheck HTTP/2.0\r\n\r\n") << 505 << 3;
        QTest::newRow("unknown expectation") << post("/v2/rpc/x", 2, "Expect: magic\r\n") << 417 << 3;
    }
    void refusedFromTheHead()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(int, code);
        RawHttp raw(server->port());
        QVERIFY(raw.isConnected());
        raw.send(request);
        const auto a = raw.read();
        QVERIFY2(a, raw.unread().left(200).constData());
        QCOMPARE(a->status, status);
        QCOMPARE(QJsonDocument::fromJson(a->body).object().value(QStringLiteral("code")).toInt(), code);
        QCOMPARE(a->header("connection"), QByteArray("close"));
        QVERIFY(raw.waitClosed());
        QCOMPARE(healthStatus(), 200);
    }

    // Four 60 MiB bodies at once, each still being sent after its refusal: all four are refused
    // at once and the rest of the bytes are dropped, never kept.
    void largeBodiesAreNeverRead()
    {
        const QList<QByteArray> heads{post("/nowhere", 60 << 20), post("/healthcheck", 60 << 20),
                                      post("/v2/rpc/chat_list", 60 << 20), post("/v2/account/authenticate/device", 60 << 20)};
        std::list<RawHttp> clients;
        for (const QByteArray &head : heads) {
            clients.emplace_back(server->port());
            clients.back().send(head + QByteArray(1 << 20, 'x'));
        }
        for (RawHttp &c : clients) {
            const auto a = c.read();
            QVERIFY(a);
            QVERIFY(a->status >= 400);
            QVERIFY(c.waitClosed());
        }
        QCOMPARE(healthStatus(), 200);
    }

    void wrongMethodOnKnownPath_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("allow");
        QTest::newRow("DELETE health check") << QByteArray("DELETE /healthcheck HTTP/1.1\r\n\r\n") << QByteArray("GET, HEAD");
        QTest::newRow("GET an RPC") << QByteArray("GET /v2/rpc/chat_list HTTP/1.1\r\n\r\n") << QByteArray("POST");
        QTest::newRow("PUT friends") << post("/v2/friend", 0).replace("POST", "PUT") << QByteArray("GET, HEAD, POST, DELETE");
        QTest::newRow("POST the socket") << post("/ws", 0) << QByteArray("GET");
    }
    void wrongMethodOnKnownPath()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, allow);
        RawHttp raw(server->port());
        raw.send(request);
        const auto a = raw.read();
        QVERIFY(a);
        QCOMPARE(a->status, 405);
        QCOMPARE(a->header("allow"), allow);
        QCOMPARE(QJsonDocument::fromJson(a->body).object().value(QStringLiteral("code")).toInt(), 12);
    }

    void keepAliveAndPipelining()
    {
        RawHttp raw(server->port());
        // Three requests in one write are answered in order on the same connection.
        raw.send(kHealth + "HEAD /healthcheck HTTP/1.1\r\n\r\n" + "GET /nowhere HTTP/1.1\r\n\r\n");
        const auto first = raw.read(), second = raw.read(5000, true), third = raw.read();
        QVERIFY(first && second && third);
        QCOMPARE(first->status, 200);
        QCOMPARE(first->body, QByteArray("{}"));
        QCOMPARE(second->status, 200);
        QCOMPARE(second->header("content-length"), QByteArray("2"));
        QVERIFY(second->body.isEmpty());
        QCOMPARE(third->status, 404);
        QVERIFY(raw.isConnected());

        // The second of two pipelined requests is oversized: the first is answered, the second refused.
        raw.send(kHealth + post("/v2/rpc/chat_list", 10 << 20) + QByteArray(64 * 1024, 'x'));
        const auto ok = raw.read(), refused = raw.read();
        QVERIFY(ok && refused);
        QCOMPARE(ok->status, 200);
        QCOMPARE(refused->status, 413);
        QVERIFY(raw.waitClosed());

        // HTTP/1.0 closes after the answer unless asked to keep alive.
        RawHttp old(server->port());
        old.send("GET /healthcheck HTTP/1.0\r\n\r\n");
        QCOMPARE(old.read()->status, 200);
        QVERIFY(old.waitClosed());
    }

    void upgradeRefusedWithOnePlainAnswer_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        QTest::newRow("garbage token") << upgradeHead("?token=garbage&format=protobuf") << 401 << 16;
        QTest::newRow("no token") << upgradeHead("?format=protobuf") << 401 << 16;
        QTest::newRow("bad format") << upgradeHead("?token=garbage&format=xml") << 400 << 3;
        QTest::newRow("no upgrade headers") << QByteArray("GET /ws?format=protobuf HTTP/1.1\r\n\r\n") << 400 << 3;
        QTest::newRow("wrong version")
            << upgradeHead("?format=protobuf").replace("Version: 13", "Version: 8") << 426 << 3;
    }
    void upgradeRefusedWithOnePlainAnswer()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(int, code);
        RawHttp raw(server->port());
        raw.send(request);
        QVERIFY(raw.waitClosed());
        QByteArray all = raw.unread();
        QCOMPARE(all.count("HTTP/1.1"), 1);
        QVERIFY(!all.contains("101"));
        QVERIFY(all.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '));
        const QByteArray body = all.mid(all.indexOf("\r\n\r\n") + 4);
        QCOMPARE(QJsonDocument::fromJson(body).object().value(QStringLiteral("code")).toInt(), code);
        QVERIFY(!server->output().contains("device not open"));
    }

    void upgradeWithBodyRefused()
    {
        RawHttp raw(server->port());
        raw.send(upgradeHead("?format=protobuf&token=" + user.token.toLatin1(), "Content-Length: 5\r\n") + "hello");
        QVERIFY(raw.waitClosed());
        const QByteArray all = raw.unread();
        QVERIFY2(all.startsWith("HTTP/1.1 400 "), all.left(100).constData());
        QCOMPARE(all.count("HTTP/1.1"), 1);

        // The same upgrade without the body goes through.
        RawHttp good(server->port());
        good.send(upgradeHead("?format=protobuf&token=" + user.token.toLatin1()));
        const auto switched = good.read();
        QVERIFY(switched);
        QCOMPARE(switched->status, 101);
    }

    void oversizedSocketMessageCloses1009()
    {
        // Split into frames by the client library.
        RtClient socket(server->realtimeUrl(), user.token);
        QVERIFY(socket.open());
        socket.sendRaw(QByteArray(8 << 20, '\x0a'));
        QVERIFY(socket.waitClosed());
        QCOMPARE(socket.socket().closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);

        // One frame whose header declares more than the limit, sent raw.
        RawHttp raw(server->port());
        raw.send(upgradeHead("?format=protobuf&token=" + user.token.toLatin1()));
        QCOMPARE(raw.read(5000, true)->status, 101);
        const qint64 length = 8 << 20;
        QByteArray frame("\x82\xFF", 2);  // final binary frame, masked, 64-bit length
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += char((length >> shift) & 0xff);
        frame += QByteArray("\x01\x02\x03\x04", 4);
        raw.send(frame + QByteArray(256 * 1024, '\0'));
        QVERIFY(raw.waitClosed());
        const QByteArray back = raw.unread();
        // A close frame with status 1009 (0x03F1), whatever came before it.
        QVERIFY2(back.contains(QByteArray("\x88", 1)) && back.contains(QByteArray("\x03\xF1", 2)), back.toHex().constData());
        QCOMPARE(healthStatus(), 200);
    }

    // 1,000 connections that send nothing: one address gets its 64, the rest are refused at once,
    // and everyone else is still served.
    void thousandSilentConnections()
    {
        std::list<RawHttp> silent;
        for (int i = 0; i < 1000; ++i)
            silent.emplace_back(server->port(), QHostAddress(QStringLiteral("127.0.0.2")));
        QCOMPARE(healthStatus(), 200);
        int refused = 0, open = 0;
        for (RawHttp &c : silent) {
            if (c.waitClosed(50)) {
                const auto a = c.read(0);
                QVERIFY(a);
                QCOMPARE(a->status, 429);
                ++refused;
            } else {
                ++open;
            }
        }
        QCOMPARE(open, 64);
        QCOMPARE(refused, 936);
        RawHttp other(server->port(), QHostAddress(QStringLiteral("127.0.0.3")));
        other.send(kHealth);
        QCOMPARE(other.read()->status, 200);
        silent.clear();

        // Spread over 16 addresses all 1,000 stay open, and the health check still answers.
        for (int i = 0; i < 1000; ++i)
            silent.emplace_back(server->port(), QHostAddress(QStringLiteral("127.0.1.%1").arg(1 + i % 16)));
        QCOMPARE(healthStatus(), 200);
        for (RawHttp &c : silent)
            QVERIFY(c.isConnected());
    }

    void totalCapRefusesAtOnceAndRecovers()
    {
        ServerProcess capped({QStringLiteral("--max-connections"), QStringLiteral("20")});
        QVERIFY2(capped.start(), capped.output().constData());
        RestClient cappedRest(capped.baseUrl(), capped.serverKey());
        const TestUser someone = cappedRest.deviceUser(QStringLiteral("vantor-front-capped"));
        const auto freshHealth = [&capped](const QString &from) {
            RawHttp raw(capped.port(), QHostAddress(from));
            raw.send(kHealth);
            const auto a = raw.read();
            return a ? a->status : 0;
        };
        {
            std::list<RawHttp> held;
            for (int i = 0; i < 20; ++i)
                held.emplace_back(capped.port(), QHostAddress(QStringLiteral("127.0.2.%1").arg(1 + i)));
            RawHttp late(capped.port(), QHostAddress(QStringLiteral("127.0.2.99")));
            const auto a = late.read();
            QVERIFY(a);
            QCOMPARE(a->status, 503);
            QVERIFY(late.waitClosed());
        }
        QTRY_COMPARE_WITH_TIMEOUT(freshHealth(QStringLiteral("127.0.2.98")), 200, 5000);
        // Realtime sockets count while open and leave the count when they close.
        for (int i = 0; i < 30; ++i) {
            RtClient socket(capped.realtimeUrl(), someone.token);
                QVERIFY(socket.open());
            socket.close();
            QVERIFY(socket.waitClosed());
        }
        QTRY_COMPARE_WITH_TIMEOUT(freshHealth(QStringLiteral("127.0.2.97")), 200, 5000);
    }

    // Realtime sockets count per client address and per account, and all of them together leave
    // room for plain requests: the health check still answers when sockets fill the server.
    void socketLimits()
    {
        ServerProcess capped({QStringLiteral("--max-connections"), QStringLiteral("16"),
                              QStringLiteral("--max-sockets-per-address"), QStringLiteral("3"),
                              QStringLiteral("--max-sockets-per-user"), QStringLiteral("2")});
        QVERIFY2(capped.start(), capped.output().constData());
        QList<TestUser> users;
        {
            // (Its kept-alive connection goes with it, so that only sockets stay open below.)
            RestClient cappedRest(capped.baseUrl(), capped.serverKey());
            for (int i = 0; i < 9; ++i)
                users << cappedRest.deviceUser(QStringLiteral("vantor-front-sockets-%1").arg(i));
        }
        // Open sockets stay here; a refused connection is closed at once.
        std::list<RawHttp> open;
        const auto upgradeStatus = [&](const TestUser &u, const QString &from) {
            open.emplace_back(capped.port(), QHostAddress(from));
            open.back().send(upgradeHead("?format=protobuf&token=" + u.token.toLatin1()));
            const auto a = open.back().read(5000, true);
            if (!a || a->status != 101)
                open.pop_back();
            return a ? a->status : 0;
        };

        // One account: its third socket is refused, from any address.
        QCOMPARE(upgradeStatus(users[0], QStringLiteral("127.0.3.1")), 101);
        QCOMPARE(upgradeStatus(users[0], QStringLiteral("127.0.3.1")), 101);
        QCOMPARE(upgradeStatus(users[0], QStringLiteral("127.0.3.2")), 429);
        // One address: its fourth socket is refused, whoever opens it.
        QCOMPARE(upgradeStatus(users[1], QStringLiteral("127.0.3.1")), 101);
        QCOMPARE(upgradeStatus(users[2], QStringLiteral("127.0.3.1")), 429);
        // A closed socket makes room again.
        open.erase(open.begin());
        QTRY_VERIFY_WITH_TIMEOUT(capped.output().contains("socket closed"), 5000);
        QCOMPARE(upgradeStatus(users[0], QStringLiteral("127.0.3.1")), 101);

        // Fourteen sockets are all of 16 connections that sockets may take.
        for (int i = 0; i < 11; ++i)
            QCOMPARE(upgradeStatus(users[2 + i / 2], QStringLiteral("127.0.3.%1").arg(2 + i / 3)), 101);
        QCOMPARE(upgradeStatus(users[8], QStringLiteral("127.0.3.9")), 503);
        const auto health = [&capped] {
            RawHttp raw(capped.port(), QHostAddress(QStringLiteral("127.0.3.10")));
            raw.send(kHealth);
            const auto a = raw.read();
            return a ? a->status : 0;
        };
        QTRY_COMPARE_WITH_TIMEOUT(health(), 200, 5000);
    }

    // A socket whose client stops reading is dropped once what waits for it passes its limit,
    // instead of the server holding everything sent to it.
    void nonReadingSocketIsDropped()
    {
        ChatFixture chat({QStringLiteral("--max-socket-queue"), QStringLiteral("256")});
        QVERIFY2(chat.start(), chat.failure.constData());
        const ChatFixture::Member reader = chat.member(), other = chat.member();
        chat.befriend(reader, other);
        std::string channel;
        {
            const auto socket = chat.socket(reader);
            channel = ChatFixture::joinDirect(*socket, other.userId).value_or("");
        }
        QVERIFY(!channel.empty());

        RawHttp stuck(chat.server.port());
        // A small receive buffer, so that the kernel does not take the server's queue for it.
        const int small = 4096;
        ::setsockopt(int(stuck.socket().socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        stuck.send(upgradeHead("?format=protobuf&token=" + reader.token.toLatin1()));
        QCOMPARE(stuck.read(5000, true)->status, 101);
        nakama::realtime::Envelope join;
        join.mutable_channel_join()->set_target(other.userId.toStdString());
        join.mutable_channel_join()->set_type(2);
        join.set_cid("1");
        stuck.send(clientFrame(QByteArray::fromStdString(join.SerializeAsString())));
        // The answer to the join is read; nothing after it.
        QVERIFY(stuck.socket().waitForReadyRead(5000));
        // Each message comes back to the socket that sent it: 300 of 30 KB.
        const QJsonObject text{{QStringLiteral("t"), QStringLiteral("text")}, {QStringLiteral("body"), QString(10000, QChar(0xAC00))}};
        const QByteArray send = QByteArray::fromStdString(ChatFixture::sendEnvelope(channel, text).SerializeAsString());
        for (int i = 0; i < 300 && !chat.server.output().contains("socket dropped"); ++i)
            stuck.send(clientFrame(send));
        QTRY_VERIFY_WITH_TIMEOUT(chat.server.output().contains("socket dropped"), 10000);
        QVERIFY(stuck.waitClosed(10000));
        RestClient rest(chat.server.baseUrl(), chat.server.serverKey());
        QCOMPARE(rest.call("GET", QStringLiteral("/healthcheck")).status, 200);
    }

    // Bodies read into memory count against one budget over all connections and one per client
    // address, taken as their bytes arrive: bodies that announce much and send little hold
    // little, and one address cannot fill the whole budget.
    void bodyMemoryBudget()
    {
        ServerProcess tight({QStringLiteral("--max-body-memory"), QStringLiteral("1"),
                             QStringLiteral("--max-body-memory-per-address"), QStringLiteral("600")});
        QVERIFY2(tight.start(), tight.output().constData());
        // An RPC without a session: read whole, then answered 401.
        const QByteArray small = post("/v2/rpc/chat_list", 2) + "{}";
        const QByteArray full = post("/v2/rpc/chat_list", 250 * 1024) + "{}" + QByteArray(250 * 1024 - 2, ' ');
        const auto fresh = [&](const QByteArray &request, const QString &from) {
            RawHttp raw(tight.port(), QHostAddress(from));
            raw.send(request);
            const auto a = raw.read();
            return a ? *a : RawHttp::Answer{};
        };
        // Waits for the held bytes to be taken without taking any: a head without its body is
        // refused at once when its length does not fit, and otherwise closed unanswered.
        const auto refusedUnread = [&](const QString &from) {
            RawHttp raw(tight.port(), QHostAddress(from));
            raw.send(post("/v2/rpc/chat_list", 250 * 1024));
            const auto a = raw.read(200);
            return a ? a->status : 0;
        };
        const auto holding = [&](std::list<RawHttp> &held, const QString &from, qint64 sent) {
            held.emplace_back(tight.port(), QHostAddress(from));
            held.back().send(post("/v2/rpc/chat_list", 256 * 1024) + QByteArray(sent, ' '));
        };

        // Eight bodies of 256 KiB announced (2 MiB) that stop after a few bytes hold next to nothing.
        std::list<RawHttp> announced;
        for (int i = 0; i < 8; ++i)
            holding(announced, QStringLiteral("127.0.4.1"), 10);
        QCOMPARE(fresh(small, QStringLiteral("127.0.4.1")).status, 401);
        QCOMPARE(fresh(full, QStringLiteral("127.0.4.1")).status, 401);
        announced.clear();

        // Two bodies with 250 KiB sent each: a third from the same address passes its 600 KiB and
        // is refused, while another address is still served.
        std::list<RawHttp> first;
        holding(first, QStringLiteral("127.0.4.2"), 250 * 1024);
        holding(first, QStringLiteral("127.0.4.2"), 250 * 1024);
        QTRY_COMPARE_WITH_TIMEOUT(refusedUnread(QStringLiteral("127.0.4.2")), 503, 5000);
        const RawHttp::Answer refused = fresh(full, QStringLiteral("127.0.4.2"));
        QCOMPARE(refused.status, 503);
        QCOMPARE(refused.header("retry-after"), QByteArray("1"));
        QCOMPARE(fresh(full, QStringLiteral("127.0.4.3")).status, 401);
        // Without a body nothing is held back.
        QCOMPARE(fresh(kHealth, QStringLiteral("127.0.4.2")).status, 200);

        // Two more from another address fill the 1 MiB in all: a third address is refused too.
        std::list<RawHttp> second;
        holding(second, QStringLiteral("127.0.4.3"), 250 * 1024);
        holding(second, QStringLiteral("127.0.4.3"), 250 * 1024);
        QTRY_COMPARE_WITH_TIMEOUT(refusedUnread(QStringLiteral("127.0.4.4")), 503, 5000);
        QCOMPARE(fresh(full, QStringLiteral("127.0.4.4")).status, 503);

        // A request that ends gives its share back.
        first.clear();
        QTRY_COMPARE_WITH_TIMEOUT(fresh(full, QStringLiteral("127.0.4.4")).status, 401, 5000);
        QCOMPARE(fresh(full, QStringLiteral("127.0.4.2")).status, 401);
    }

    // A body that keeps moving but far below the minimum rate is cut once its time is up, and
    // its bytes are given back.
    void trickledBodyIsCut()
    {
        ServerProcess quick({QStringLiteral("--body-timeout"), QStringLiteral("1"), QStringLiteral("--min-body-rate"),
                             QStringLiteral("16")});
        QVERIFY2(quick.start(), quick.output().constData());
        RawHttp trickle(quick.port());
        trickle.send(post("/v2/rpc/chat_list", 64 * 1024) + "{");
        std::optional<RawHttp::Answer> cut;
        // 100 bytes per 100 ms never stands still, and averages a sixteenth of the rate asked for.
        for (int i = 0; i < 100 && !cut && trickle.isConnected(); ++i) {
            trickle.send(QByteArray(100, ' '));
            cut = trickle.read(100);
        }
        QVERIFY(cut);
        QCOMPARE(cut->status, 408);
        QVERIFY(trickle.waitClosed());

        // A body sent at a fair pace is read whole.
        const QByteArray padded = "{}" + QByteArray(48 * 1024 - 2, ' ');
        RawHttp steady(quick.port());
        steady.send(post("/v2/rpc/chat_list", padded.size()));
        for (int i = 0; i < padded.size(); i += 16 * 1024)
            steady.send(padded.mid(i, 16 * 1024));
        const auto done = steady.read();
        QVERIFY(done);
        QCOMPARE(done->status, 401);
    }

    // Many half-sent heads cost no log line each: they are counted in one line per interval.
    void halfSentHeadsAreTallied()
    {
        ServerProcess quick({QStringLiteral("--head-timeout"), QStringLiteral("1")});
        QVERIFY2(quick.start(), quick.output().constData());
        std::list<RawHttp> halves;
        for (int i = 0; i < 20; ++i) {
            halves.emplace_back(quick.port(), QHostAddress(QStringLiteral("127.0.5.1")));
            halves.back().send("GET /healthcheck HTTP/1.1\r\nHost: x\r\n");
        }
        for (RawHttp &c : halves) {
            const auto late = c.read();
            QVERIFY(late);
            QCOMPARE(late->status, 408);
        }
        QTRY_VERIFY_WITH_TIMEOUT(quick.output().contains("closed for a slow head"), 15000);
        QCOMPARE(quick.output().count(" 408 "), 0);
    }

    void timeLimits()
    {
        ServerProcess quick({QStringLiteral("--head-timeout"), QStringLiteral("1"), QStringLiteral("--body-timeout"),
                             QStringLiteral("2"), QStringLiteral("--idle-timeout"), QStringLiteral("1")});
        QVERIFY2(quick.start(), quick.output().constData());
        RestClient quickRest(quick.baseUrl(), quick.serverKey());
        const QByteArray device = R"({"id":"vantor-front-slow"})";
        const QByteArray basic = "Authorization: Basic " + (quick.serverKey() + QLatin1Char(':')).toUtf8().toBase64() + "\r\n";

        // Nothing sent: dropped without an answer.
        RawHttp silent(quick.port());
        QVERIFY(silent.waitClosed());
        QVERIFY(silent.unread().isEmpty());

        // Half a head: told so, then closed.
        RawHttp halfHead(quick.port());
        halfHead.send("GET /healthcheck HTTP/1.1\r\nHost: x\r\n");
        const auto late = halfHead.read();
        QVERIFY(late);
        QCOMPARE(late->status, 408);
        QVERIFY(halfHead.waitClosed());

        // A body that stops halfway for longer than the limit.
        RawHttp stalled(quick.port());
        stalled.send(post("/v2/account/authenticate/device?create=true", device.size(), basic) + device.left(10));
        const auto cut = stalled.read(10000);
        QVERIFY(cut);
        QCOMPARE(cut->status, 408);
        QVERIFY(stalled.waitClosed());

        // A body that pauses within the limit and resumes is read to the end.
        RawHttp paused(quick.port());
        paused.send(post("/v2/account/authenticate/device?create=true", device.size(), basic) + device.left(10));
        QTest::qWait(1000);
        QVERIFY(paused.isConnected());
        QVERIFY(paused.unread().isEmpty());
        paused.send(device.mid(10));
        const auto done = paused.read();
        QVERIFY(done);
        QCOMPARE(done->status, 200);
        QVERIFY(QJsonDocument::fromJson(done->body).object().contains(QStringLiteral("token")));

        // An idle kept-alive connection closes after its limit.
        QVERIFY(paused.waitClosed());
        QCOMPARE(quickRest.call("GET", QStringLiteral("/healthcheck")).status, 200);
    }
};

QTEST_GUILESS_MAIN(ServerFrontTest)
#include "tst_server_front.moc"

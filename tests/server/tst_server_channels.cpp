// Channels, messages, history, bad frames and durability across kill -9, over real sockets.
#include "ServerProcess.h"
#include "WireClient.h"

#include "store/Database.h"
#include "store/Groups.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace quillo::test;
using nakama::realtime::Envelope;

namespace {

using User = quillo::test::TestUser;

Envelope joinRequest(const QString &target, int type)
{
    Envelope e;
    e.mutable_channel_join()->set_target(target.toStdString());
    e.mutable_channel_join()->set_type(type);
    e.mutable_channel_join()->mutable_persistence()->set_value(true);
    return e;
}

Envelope sendRequest(const std::string &channel, const QString &content)
{
    Envelope e;
    e.mutable_channel_message_send()->set_channel_id(channel);
    e.mutable_channel_message_send()->set_content(content.toStdString());
    return e;
}

} // namespace

class ServerChannelsTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<RestClient> rest;
    int counter = 0;

    User newUser()
    {
        return rest->deviceUser(QStringLiteral("vantor-chan-%1").arg(++counter));
    }
    QJsonArray history(const User &as, const std::string &channel, const QString &query)
    {
        const auto a = rest->call("GET", QStringLiteral("/v2/channel/%1?%2").arg(QString::fromStdString(channel), query), {}, as.token);
        return a.body.value(QStringLiteral("messages")).toArray();
    }

private slots:
    void initTestCase()
    {
        server = std::make_unique<ServerProcess>();
        QVERIFY2(server->start(), server->output().constData());
        rest = std::make_unique<RestClient>(server->baseUrl(), server->serverKey());
    }

    void directMessages()
    {
        const User a = newUser(), b = newUser();
        RtClient aSocket(server->realtimeUrl(), a.token), bSocket(server->realtimeUrl(), b.token);
        QVERIFY(aSocket.open() && bSocket.open());

        const auto joined = aSocket.request(joinRequest(b.id, 2));
        QVERIFY(joined && joined->has_channel());
        const std::string channel = joined->channel().id();
        const QString lower = qMin(a.id, b.id), higher = qMax(a.id, b.id);
        QCOMPARE(QString::fromStdString(channel), QStringLiteral("4.%1.%2.").arg(lower, higher));
        const auto invite = bSocket.waitFor([](const Envelope &e) { return e.has_notifications(); });
        QVERIFY(invite);
        QCOMPARE(invite->notifications().notifications(0).code(), -1);
        QVERIFY(bSocket.request(joinRequest(a.id, 2)));

        const auto ack = aSocket.request(sendRequest(channel, QStringLiteral("{\"t\":\"text\",\"body\":\"안녕\"}")));
        QVERIFY(ack && ack->has_channel_message_ack());
        const std::string messageId = ack->channel_message_ack().message_id();
        const auto contentOf = [](const std::string &text) { return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object(); };
        // The room numbers every visible message.
        const QJsonObject sent{{"t", "text"}, {"body", QStringLiteral("안녕")}, {"seq", 1}};
        for (RtClient *s : {&aSocket, &bSocket}) {
            const auto pushed = s->waitFor([&](const Envelope &e) { return e.has_channel_message() && e.channel_message().message_id() == messageId; });
            QVERIFY(pushed);
            QCOMPARE(contentOf(pushed->channel_message().content()), sent);
            QCOMPARE(QString::fromStdString(pushed->channel_message().sender_id()), a.id);
        }

        // There is no editing: only the sender's deletion for everyone changes a message.
        Envelope update;
        update.mutable_channel_message_update()->set_channel_id(channel);
        update.mutable_channel_message_update()->set_message_id(messageId);
        update.mutable_channel_message_update()->set_content("{\"t\":\"text\",\"body\":\"고침\"}");
        const auto edit = aSocket.request(update);
        QVERIFY(edit && edit->has_error());
        update.mutable_channel_message_update()->set_content("{\"t\":\"delete\"}");
        const auto foreign = bSocket.request(update);
        QVERIFY(foreign && foreign->has_error());
        const auto own = aSocket.request(update);
        QVERIFY(own && own->has_channel_message_ack());
        QCOMPARE(own->channel_message_ack().message_id(), messageId);
        const QJsonObject deleted{{"t", "text"}, {"seq", 1}, {"deleted", true}};
        QVERIFY(bSocket.waitFor([&](const Envelope &e) {
            return e.has_channel_message() && contentOf(e.channel_message().content()) == deleted;
        }));
        const QJsonArray stored = history(b, channel, QStringLiteral("limit=10"));
        QCOMPARE(stored.size(), 1);
        QCOMPARE(contentOf(stored.at(0).toObject().value(QStringLiteral("content")).toString().toStdString()), deleted);

        // A user who blocked the other refuses their join.
        rest->call("POST", QStringLiteral("/v2/friend/block?ids=") + a.id, {}, b.token);
        const auto refused = aSocket.request(joinRequest(b.id, 2));
        QVERIFY(refused && refused->has_error());
        QCOMPARE(refused->error().code(), 3);
    }

    void historyOrderAndPaging()
    {
        const User a = newUser();
        RtClient s(server->realtimeUrl(), a.token);
        QVERIFY(s.open());
        const auto joined = s.request(joinRequest(QStringLiteral("lobby"), 1));
        QVERIFY(joined && joined->has_channel());
        const std::string channel = joined->channel().id();
        QCOMPARE(channel, std::string("2...lobby"));
        for (int i = 0; i < 7; ++i)
            QVERIFY(s.request(sendRequest(channel, QStringLiteral("{\"n\":%1}").arg(i))));

        const auto bodyOf = [](const QJsonArray &messages) {
            QStringList out;
            for (const auto m : messages)
                out << m.toObject().value(QStringLiteral("content")).toString();
            return out.join(QLatin1Char(' '));
        };
        QCOMPARE(bodyOf(history(a, channel, QStringLiteral("limit=3&forward=false"))), QStringLiteral("{\"n\":6} {\"n\":5} {\"n\":4}"));
        QCOMPARE(bodyOf(history(a, channel, QStringLiteral("limit=3&forward=true"))), QStringLiteral("{\"n\":0} {\"n\":1} {\"n\":2}"));

        QStringList walked;
        QString cursor;
        QString lastPrev;
        do {
            const auto page = rest->call("GET", QStringLiteral("/v2/channel/2...lobby?limit=3&forward=false&cursor=") + cursor, {}, a.token);
            walked << bodyOf(page.body.value(QStringLiteral("messages")).toArray());
            cursor = page.body.value(QStringLiteral("next_cursor")).toString();
            lastPrev = page.body.value(QStringLiteral("prev_cursor")).toString();
        } while (!cursor.isEmpty());
        QCOMPARE(walked.join(QLatin1Char(' ')), QStringLiteral("{\"n\":6} {\"n\":5} {\"n\":4} {\"n\":3} {\"n\":2} {\"n\":1} {\"n\":0}"));
        const auto back = rest->call("GET", QStringLiteral("/v2/channel/2...lobby?limit=3&forward=false&cursor=") + lastPrev, {}, a.token);
        QCOMPARE(bodyOf(back.body.value(QStringLiteral("messages")).toArray()), QStringLiteral("{\"n\":3} {\"n\":2} {\"n\":1}"));

        QCOMPARE(rest->call("GET", QStringLiteral("/v2/channel/2...lobby?limit=101"), {}, a.token).status, 400);
        QCOMPARE(rest->call("GET", QStringLiteral("/v2/channel/not.a.channel"), {}, a.token).status, 400);
        QCOMPARE(rest->call("GET", QStringLiteral("/v2/channel/2...lobby?cursor=%%%"), {}, a.token).status, 400);
    }

    void groupChannels()
    {
        const User owner = newUser(), member = newUser(), outsider = newUser();
        QString groupId;
        {
            quillo::server::Database db(server->dataDir(), QStringLiteral("test-side"));
            groupId = quillo::server::Groups(db).create(owner.id, QStringLiteral("team"), {member.id});
        }
        RtClient o(server->realtimeUrl(), owner.token), m(server->realtimeUrl(), member.token), x(server->realtimeUrl(), outsider.token);
        QVERIFY(o.open() && m.open() && x.open());
        const auto joined = o.request(joinRequest(groupId, 3));
        QVERIFY(joined && joined->has_channel());
        QCOMPARE(QString::fromStdString(joined->channel().id()), QStringLiteral("3.%1..").arg(groupId));
        QVERIFY(m.request(joinRequest(groupId, 3))->has_channel());
        const auto refused = x.request(joinRequest(groupId, 3));
        QVERIFY(refused && refused->has_error());
        QCOMPARE(rest->call("GET", QStringLiteral("/v2/channel/3.%1..?limit=5").arg(groupId), {}, outsider.token).status, 400);

        const auto ack = m.request(sendRequest(joined->channel().id(), QStringLiteral("{\"t\":\"text\",\"body\":\"hi\"}")));
        QVERIFY(ack && ack->has_channel_message_ack());
        QVERIFY(o.waitFor([](const Envelope &e) { return e.has_channel_message(); }));
    }

    void badFrames()
    {
        const User a = newUser();
        RtClient s(server->realtimeUrl(), a.token);
        QVERIFY(s.open());
        // An envelope whose only field this server does not know: answered, socket kept.
        QByteArray unknown("\x0a\x01" "7" "\xa2\x06\x00", 6); // cid "7", field 100 (empty)
        s.sendRaw(unknown);
        const auto answer = s.waitFor([](const Envelope &e) { return e.cid() == "7"; });
        QVERIFY(answer && answer->has_error());
        QCOMPARE(answer->error().code(), 1);
        QVERIFY(s.isOpen());

        const auto badChannel = s.request(sendRequest("5.nope..", QStringLiteral("{}")));
        QVERIFY(badChannel && badChannel->has_error());
        const auto notJoined = s.request(sendRequest("2...elsewhere", QStringLiteral("{}")));
        QVERIFY(notJoined && notJoined->has_error());
        const auto joined = s.request(joinRequest(QStringLiteral("frames"), 1));
        const auto notObject = s.request(sendRequest(joined->channel().id(), QStringLiteral("[1,2]")));
        QVERIFY(notObject && notObject->has_error());
        QCOMPARE(notObject->error().code(), 3);

        // Undecodable bytes end the socket; the server stays up.
        s.sendRaw(QByteArray("\xff\xff\xff\xff\x0f", 5));
        QVERIFY(s.waitClosed());
        RtClient text(server->realtimeUrl(), a.token);
        QVERIFY(text.open());
        text.sendRaw("{\"cid\":\"1\",\"ping\":{}}", false);
        QVERIFY(text.waitClosed());
        RtClient invalidUtf8(server->realtimeUrl(), a.token);
        QVERIFY(invalidUtf8.open());
        invalidUtf8.sendRaw(QByteArray("\x0a\x02\xc3\x28", 4));
        QVERIFY(invalidUtf8.waitClosed());

        RtClient forged(server->realtimeUrl(), a.token + QStringLiteral("x"));
        forged.open(2000);
        QVERIFY(forged.waitClosed());
        QCOMPARE(rest->call("GET", QStringLiteral("/healthcheck")).status, 200);
    }

    void acknowledgedMessagesSurviveKill()
    {
        const User a = newUser();
        RtClient s(server->realtimeUrl(), a.token);
        QVERIFY(s.open());
        const std::string channel = s.request(joinRequest(QStringLiteral("durable"), 1))->channel().id();
        QSet<std::string> acked;
        // Fire requests without waiting, kill the server mid-stream, then check every ack.
        for (int i = 0; i < 400; ++i) {
            Envelope e = sendRequest(channel, QStringLiteral("{\"i\":%1}").arg(i));
            e.set_cid("k" + std::to_string(i));
            const std::string bytes = e.SerializeAsString();
            s.sendRaw(QByteArray(bytes.data(), qsizetype(bytes.size())));
        }
        while (acked.size() < 50) {
            const auto e = s.waitFor([](const Envelope &x) { return x.has_channel_message_ack(); }, 5000);
            if (!e)
                break;
            acked.insert(e->channel_message_ack().message_id());
        }
        server->kill();
        while (auto e = s.waitFor([](const Envelope &x) { return x.has_channel_message_ack(); }, 200))
            acked.insert(e->channel_message_ack().message_id());
        QVERIFY(acked.size() >= 50);
        QVERIFY(server->start());

        QSet<std::string> stored;
        QString cursor;
        do {
            const auto page = rest->call("GET", QStringLiteral("/v2/channel/2...durable?limit=100&forward=true&cursor=") + cursor, {}, a.token);
            for (const auto m : page.body.value(QStringLiteral("messages")).toArray())
                stored.insert(m.toObject().value(QStringLiteral("message_id")).toString().toStdString());
            cursor = page.body.value(QStringLiteral("next_cursor")).toString();
        } while (!cursor.isEmpty());
        for (const std::string &id : acked)
            QVERIFY2(stored.contains(id), id.c_str());
    }
};

QTEST_GUILESS_MAIN(ServerChannelsTest)
#include "tst_server_channels.moc"

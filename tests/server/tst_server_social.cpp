// Users, the friend graph, presence and notifications over real sockets.
#include "ServerProcess.h"
#include "WireClient.h"

#include <QJsonArray>
#include <QtTest>

using namespace quillo::test;
using nakama::realtime::Envelope;

namespace {

using User = quillo::test::TestUser;

} // namespace

// Every slot shares one server process, so each makes its own users with newUser() instead of
// relying on records left by another. REST calls change and read the friend graph, while RtClient
// sockets receive the notifications and presence events that follow. Qt Test runs initTestCase
// first, which sets server and rest before the other slots use them.
class ServerSocialTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ServerProcess> server;
    // Created only once the server has started, because it is built from the server's address and
    // key.
    std::unique_ptr<RestClient> rest;
    // Never reset between slots, so device ids and usernames do not repeat within a run.
    int counter = 0;

    User newUser()
    {
        ++counter;
        return rest->deviceUser(QStringLiteral("vantor-social-%1").arg(counter), QStringLiteral("user%1").arg(counter));
    }
    // Gives the state of other as it stands in the list of the first user, or -1 when the list has
    // no such entry. The two directions differ, so tests ask both ways: after an invitation the
    // sender reads 1 and the receiver 2, after acceptance both read 0, and a blocker reads 3.
    int friendState(const User &of, const User &other)
    {
        // Only one page is read, so a user who has more than 100 entries would need the cursor
        // followed here.
        const auto list = rest->call("GET", QStringLiteral("/v2/friend?limit=100"), {}, of.token);
        for (const auto v : list.body.value(QStringLiteral("friends")).toArray()) {
            const QJsonObject f = v.toObject();
            if (f.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString() == other.id)
                return f.value(QStringLiteral("state")).toInt();
        }
        return -1;
    }
    // Sends whichever method it is given, DELETE included, with the parameters in the query and no
    // payload. Only the HTTP status is returned.
    int post(const QByteArray &method, const QString &path, const User &as)
    {
        return rest->call(method, path, {}, as.token).status;
    }
    // Matches an envelope that holds exactly one notification; a batch of two is not matched even
    // if one of them has the code.
    static bool isNotification(const Envelope &e, int code)
    {
        return e.has_notifications() && e.notifications().notifications_size() == 1
               && e.notifications().notifications(0).code() == code;
    }

private slots:
    void initTestCase()
    {
        server = std::make_unique<ServerProcess>();
        // The server's own output becomes the failure message. A failure here makes Qt Test skip
        // the remaining slots, so none of them meets a null rest.
        QVERIFY2(server->start(), server->output().constData());
        rest = std::make_unique<RestClient>(server->baseUrl(), server->serverKey());
    }

    void getUsers()
    {
        const User a = newUser(), b = newUser();
        // One user is asked for by id, one by username, and the unknown name is left out without
        // failing the request: three asked, two returned.
        const auto found = rest->call("GET", QStringLiteral("/v2/user?ids=%1&usernames=%2&usernames=nobody").arg(a.id, b.username), {}, a.token);
        QCOMPARE(found.status, 200);
        const QJsonArray users = found.body.value(QStringLiteral("users")).toArray();
        QCOMPARE(users.size(), 2);
        QCOMPARE(users.at(0).toObject().value(QStringLiteral("metadata")).toString(), QStringLiteral("{}"));
        // Neither user has opened a socket, and the key is then absent rather than false.
        QVERIFY(!users.at(0).toObject().contains(QStringLiteral("online")));
        QVERIFY(users.at(0).toObject().value(QStringLiteral("create_time")).toString().endsWith(QLatin1Char('Z')));
        QCOMPARE(rest->call("GET", QStringLiteral("/v2/user?ids=not-a-uuid"), {}, a.token).status, 400);
        QCOMPARE(rest->call("GET", QStringLiteral("/v2/user"), {}, a.token).status, 400);
        QVERIFY(!rest->call("GET", QStringLiteral("/v2/user?usernames=nobody"), {}, a.token).body.contains(QStringLiteral("users")));
    }

    void inviteAcceptNotifies()
    {
        const User a = newUser(), b = newUser();
        // Both sockets are open before the invitation, so the notifications can arrive live.
        RtClient aSocket(server->realtimeUrl(), a.token), bSocket(server->realtimeUrl(), b.token);
        QVERIFY(aSocket.open() && bSocket.open());

        QCOMPARE(post("POST", QStringLiteral("/v2/friend?ids=") + b.id, a), 200);
        QCOMPARE(friendState(a, b), 1);
        QCOMPARE(friendState(b, a), 2);
        const auto request = bSocket.waitFor([](const Envelope &e) { return isNotification(e, -2); });
        QVERIFY(request);
        QCOMPARE(QString::fromStdString(request->notifications().notifications(0).sender_id()), a.id);
        QVERIFY(request->notifications().notifications(0).persistent());

        // An add in the opposite direction accepts the pending invitation. It goes by username
        // where the first went by id, which covers both forms.
        QCOMPARE(post("POST", QStringLiteral("/v2/friend?usernames=") + a.username, b), 200);
        QCOMPARE(friendState(a, b), 0);
        QCOMPARE(friendState(b, a), 0);
        QVERIFY(aSocket.waitFor([](const Envelope &e) { return isNotification(e, -3); }));

        QCOMPARE(post("POST", QStringLiteral("/v2/friend?ids=") + a.id, a), 400);
    }

    void deleteAndBlock()
    {
        const User a = newUser(), b = newUser();
        post("POST", QStringLiteral("/v2/friend?ids=") + b.id, a);
        // The invited user deletes the pending invitation, and it disappears from both lists.
        QCOMPARE(post("DELETE", QStringLiteral("/v2/friend?ids=") + a.id, b), 200);
        QCOMPARE(friendState(a, b), -1);
        QCOMPARE(friendState(b, a), -1);

        post("POST", QStringLiteral("/v2/friend?ids=") + b.id, a);
        QCOMPARE(post("POST", QStringLiteral("/v2/friend/block?ids=") + b.id, a), 200);
        // The block replaces a's pending invitation with state 3, while b's side loses its entry
        // and so shows no sign of the block.
        QCOMPARE(friendState(a, b), 3);
        QCOMPARE(friendState(b, a), -1);
        // A blocked user's request goes nowhere, and deleting cannot undo someone else's block.
        post("POST", QStringLiteral("/v2/friend?ids=") + a.id, b);
        post("DELETE", QStringLiteral("/v2/friend?ids=") + a.id, b);
        QCOMPARE(friendState(a, b), 3);
        QCOMPARE(friendState(b, a), -1);
        // Unblocking is a delete by the one who blocked.
        QCOMPARE(post("DELETE", QStringLiteral("/v2/friend?ids=") + b.id, a), 200);
        QCOMPARE(friendState(a, b), -1);
    }

    void pagingWithCursor()
    {
        const User me = newUser();
        QSet<QString> expected;
        // Five entries read two at a time come as 2, 2 and 1, hence the three pages expected
        // below.
        for (int i = 0; i < 5; ++i) {
            const User other = newUser();
            post("POST", QStringLiteral("/v2/friend?ids=") + other.id, me);
            expected.insert(other.id);
        }
        QSet<QString> seen;
        QString cursor;
        int pages = 0;
        do {
            // The cursor is empty on the first round, which has to mean the start of the list.
            const auto page = rest->call("GET", QStringLiteral("/v2/friend?limit=2&cursor=") + cursor, {}, me.token);
            QCOMPARE(page.status, 200);
            for (const auto v : page.body.value(QStringLiteral("friends")).toArray())
                seen.insert(v.toObject().value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString());
            cursor = page.body.value(QStringLiteral("cursor")).toString();
            // The cap of ten ends the loop if the cursor never runs out, and the page count then
            // fails the test.
            ++pages;
        } while (!cursor.isEmpty() && pages < 10);
        QCOMPARE(pages, 3);
        QCOMPARE(seen, expected);
        QCOMPARE(rest->call("GET", QStringLiteral("/v2/friend?limit=0"), {}, me.token).status, 400);
        QCOMPARE(rest->call("GET", QStringLiteral("/v2/friend?cursor=garbage!"), {}, me.token).status, 400);
        // None of the five accepted, so all of them are still sent invitations, state 1.
        QCOMPARE(rest->call("GET", QStringLiteral("/v2/friend?state=1&limit=10"), {}, me.token)
                     .body.value(QStringLiteral("friends")).toArray().size(), 5);
    }

    void presence()
    {
        const User a = newUser(), b = newUser();
        RtClient follower(server->realtimeUrl(), a.token);
        QVERIFY(follower.open());
        Envelope followReq;
        followReq.mutable_status_follow()->add_user_ids(b.id.toStdString());
        auto answer = follower.request(followReq);
        QVERIFY(answer && answer->has_status());
        // The answer to a follow is a snapshot, empty here because b is not online yet.
        QCOMPARE(answer->status().presences_size(), 0);

        auto bSocket = std::make_unique<RtClient>(server->realtimeUrl(), b.token);
        QVERIFY(bSocket->open());
        Envelope online;
        online.mutable_status_update()->mutable_status()->set_value("");
        const auto ok = bSocket->request(online);
        QVERIFY(ok && !ok->has_error());
        const auto join = follower.waitFor([](const Envelope &e) { return e.has_status_presence_event(); });
        QVERIFY(join);
        QCOMPARE(join->status_presence_event().joins_size(), 1);
        // Kept to check that the later leave names the same session as this join.
        const std::string session = join->status_presence_event().joins(0).session_id();
        QCOMPARE(QString::fromStdString(join->status_presence_event().joins(0).user_id()), b.id);

        const auto users = rest->call("GET", QStringLiteral("/v2/user?ids=") + b.id, {}, a.token);
        QCOMPARE(users.body.value(QStringLiteral("users")).toArray().at(0).toObject().value(QStringLiteral("online")).toBool(), true);
        answer = follower.request(followReq);
        QVERIFY(answer && answer->status().presences_size() == 1);

        bSocket->close();
        // This predicate fits joins and leaves alike; the leaves count below tells which one came.
        const auto leave = follower.waitFor([](const Envelope &e) { return e.has_status_presence_event(); });
        QVERIFY(leave);
        QCOMPARE(leave->status_presence_event().leaves_size(), 1);
        QCOMPARE(leave->status_presence_event().leaves(0).session_id(), session);
    }
};

QTEST_GUILESS_MAIN(ServerSocialTest)
#include "tst_server_social.moc"

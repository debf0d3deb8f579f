// Rooms over real sockets: the room list and state, sequence numbers under races and kill -9,
// read marks, groups, leaving and kicking, the history floor, account deletion and the send rate.
#include "ChatFixture.h"
#include "RowLock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>
#include <QtTest>

using namespace quillo::test;
using nakama::realtime::Envelope;
using Member = ChatFixture::Member;

namespace {

// Content as a client sends it: the sender leaves out `seq`, which the service adds and which
// contentRules() shows is refused from a client.
QJsonObject text(const QString &body) { return {{"t", "text"}, {"body", body}}; }

// A text with the sender's own id for it, as a resend carries it again.
QJsonObject text(const QString &body, int clientId)
{
    // Writes the number as 32 lower-case hex digits padded with zeros, the one form contentRules()
    // shows to be accepted: 1 becomes 31 zeros and a 1, and 10 ends in "a". The same number gives
    // the same id, which is what makes a second send a resend.
    return {{"t", "text"}, {"body", body}, {"clientId", QStringLiteral("%1").arg(clientId, 32, 16, QLatin1Char('0'))}};
}

// Sends without waiting for an answer, so many messages can be on their way at once. The envelope
// is taken by value, so setting the cid changes a copy. The caller picks the cid and later finds
// the matching answer by it.
void fire(RtClient &s, Envelope e, const std::string &cid)
{
    e.set_cid(cid);
    // Serialized protobuf may hold zero bytes, so the length is passed along instead of letting
    // the first zero end the data.
    const std::string bytes = e.SerializeAsString();
    s.sendRaw(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

// Reduces a history to the `t` of each message, in the order given. Positions match the input, so
// an index found here can be used on the history itself, as historyFloor() and
// accountDeletionLeavesRooms() do.
QStringList types(const QJsonArray &history)
{
    QStringList out;
    for (const QJsonValue m : history)
        out << ChatFixture::contentOf(m.toObject().value("content").toString().toStdString()).value("t").toString();
    return out;
}

// Nakama keeps message times in whole seconds and lists one second's messages by their id, not
// in the order they came: there the order within a second is not compared.
QStringList inOrder(QStringList t)
{
    // Both sides of a comparison have to go through this: {"text", "member"} becomes {"member",
    // "text"} on Nakama and stays as it is elsewhere. What is still checked there is which entries
    // exist and how often.
    if (ServerProcess::onNakama())
        t.sort();
    return t;
}

// On Nakama a room's history starts at the whole second its member joined: the steps of the
// floor tests are a second apart there.
void nextSecond()
{
    // 1100 ms is longer than a second, so the whole second has changed by the end, whenever in a
    // second the wait began.
    if (ServerProcess::onNakama())
        QTest::qWait(1100);
}

} // namespace

// The tests share one service, started in initTestCase(), and mostly make fresh users and rooms so
// that numbers start at 1. The room of p and q is the exception: it is used by contentRules() and
// roomRefusals(). A test that kills the shared service therefore has to start it again, renew p's
// token on Nakama and open pSocket again before it ends. The send rate tests run services of their
// own, with low limits.
class ServerRoomsTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ChatFixture> chat;
    // A one-to-one room of p and q, open on p's socket, for the content rules.
    Member p, q;
    // Replaced after each restart of the shared service, as the old connection ends with the
    // killed one.
    std::unique_ptr<RtClient> pSocket;
    std::string pqChannel;

    // Every visible message of a room in store order, read page by page.
    QList<QJsonObject> everything(const Member &m, const QString &roomId, QStringList *messageIds = nullptr)
    {
        // Pages of up to 100 messages are read until no cursor comes back, so a room with 300
        // texts takes at least three requests. The first request has an empty cursor. When
        // `messageIds` is given, the ids are appended in the same order as the result, so equal
        // indexes belong together if the list was empty before.
        QList<QJsonObject> out;
        QString cursor;
        do {
            // The cursor is percent-encoded because it is opaque text in a query, where characters
            // such as '+' or '&' have a meaning of their own.
            const auto page = chat->functions().rest().call(
                "GET", QStringLiteral("/v2/channel/%1?limit=100&forward=true&cursor=%2")
                       .arg(roomId, QString::fromLatin1(QUrl::toPercentEncoding(cursor))), {}, m.token);
            for (const QJsonValue v : page.body.value("messages").toArray()) {
                out << ChatFixture::contentOf(v.toObject().value("content").toString().toStdString());
                // The sender stands beside the content in the answer, not inside it. It is put in
                // under a key with an underscore so that it does not mix with the content's own
                // keys; kickRacingSend() reads it.
                out.last().insert("_sender", v.toObject().value("sender_id").toString());
                if (messageIds)
                    *messageIds << v.toObject().value("message_id").toString();
            }
            cursor = page.body.value("next_cursor").toString();
        } while (!cursor.isEmpty());
        return out;
    }

    // The numbers of the visible messages in store order (by number on Nakama: see inOrder).
    static QList<qint64> seqs(const QList<QJsonObject> &messages)
    {
        // "member" entries carry a number that a text already has, not one of their own: in
        // groupLifecycle() the entry for f3 says 1, the number of the text before it. Counting
        // them would look like a repeated number.
        QList<qint64> out;
        for (const QJsonObject &m : messages)
            if (m.contains("seq") && m.value("t").toString() != QLatin1String("member"))
                out << m.value("seq").toInteger();
        // After sorting, the last entry is also the highest number, which
        // acknowledgedSurviveKill() relies on.
        if (ServerProcess::onNakama())
            std::sort(out.begin(), out.end());
        return out;
    }

    static bool distinct(const QList<qint64> &s)
    {
        // A set drops repeats, so the sizes differ as soon as one number occurs twice: {1, 3, 3}
        // has 3 entries and 2 values. Gaps are allowed.
        return QSet<qint64>(s.begin(), s.end()).size() == s.size();
    }

    static bool contiguous(const QList<qint64> &s)
    {
        // True for exactly 1, 2, 3 and so on: {1, 2, 4} fails at index 2, where 3 is due. It finds
        // repeats, gaps and a wrong order alike. An empty list passes, so it does not show that
        // anything was stored.
        for (int i = 0; i < s.size(); ++i)
            if (s[i] != i + 1)
                return false;
        return true;
    }

    // An owner with `n` friends in a new group room.
    // Nakama 3.15 keeps its sessions in memory only: after a restart everyone signs in again
    // (p for the shared room as well).
    void signInAgainAfterRestart(const QList<Member *> &members)
    {
        if (!ServerProcess::onNakama())
            return;
        // Members come as pointers because the new token is written into the caller's own object.
        // p is added here, so callers list just their own users; they still have to open their
        // sockets again themselves.
        for (Member *m : members + QList<Member *>{&p})
            m->token = chat->functions().login(m->email, m->password).body.value("token").toString();
    }

    // Makes the owner a friend of each member first, since creating a group with a stranger is
    // refused with NOT_FRIEND. The owner is not in the list sent and still becomes a member, so
    // two friends make a room of three. The result is empty if the call gave no roomId.
    QString group(const Member &owner, const QList<Member> &friends, const QString &title = QStringLiteral("팀"))
    {
        QJsonArray ids;
        for (const Member &f : friends) {
            chat->befriend(owner, f);
            ids.append(f.userId);
        }
        return chat->call(owner, "chat_group_create", {{"title", title}, {"members", ids}}).value("roomId").toString();
    }

private slots:
    // p and q stay for the whole run. Only p gets a socket; q is there as the other side of the
    // room. A failure here makes QtTest skip the tests.
    void initTestCase()
    {
        chat = std::make_unique<ChatFixture>();
        QVERIFY2(chat->start(), chat->failure.constData());
        try {
            p = chat->member();
            q = chat->member();
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        pSocket = chat->socket(p);
        const auto channel = ChatFixture::joinDirect(*pSocket, q.userId);
        QVERIFY(channel);
        pqChannel = *channel;
    }

    void directRoom()
    {
        const Member a = chat->member(), b = chat->member();
        // b's socket is open before the room is, so the notice about it cannot be missed.
        auto sa = chat->socket(a), sb = chat->socket(b);
        const auto channel = ChatFixture::joinDirect(*sa, b.userId);
        QVERIFY(channel);
        const QString roomId = QString::fromStdString(*channel);
        QVERIFY(ChatFixture::waitNotification(*sb, -1));

        // The opener lists it at once, the other side only once a message is in it.
        const QJsonObject opened = chat->listed(a, roomId);
        // Kind 2 is a one-to-one room and kind 3, in groupLifecycle(), a group. The kind is also
        // the first part of a room id.
        QCOMPARE(opened.value("kind").toInt(), 2);
        QCOMPARE(opened.value("target").toString(), b.userId);
        QCOMPARE(opened.value("title").toString(), b.nickname);
        QCOMPARE(opened.value("avatar").toString(), QStringLiteral("B03"));
        QCOMPARE(opened.value("lastSeq").toInt(), 0);
        QVERIFY(chat->listed(b, roomId).isEmpty());
        // The service's own clock is used as the later `since`, so a clock difference between the
        // test and the service cannot matter.
        const qint64 before = chat->call(b, "chat_list", {{"since", 0}}).value("serverMs").toInteger();
        QVERIFY(before > 0);

        QVERIFY(ChatFixture::send(*sa, *channel, text(QStringLiteral("안녕")))->has_channel_message_ack());
        QVERIFY(ChatFixture::waitNotification(*sb, 100));
        // Listed from `before` on, the room must now appear for b as a change. The title and
        // target are a's here, while a's own list showed b: each side sees the other.
        const QJsonObject listed = chat->listed(b, roomId, before);
        QCOMPARE(listed.value("title").toString(), a.nickname);
        QCOMPARE(listed.value("target").toString(), a.userId);
        QCOMPARE(listed.value("lastSeq").toInt(), 1);
        QCOMPARE(listed.value("preview").toString(), QStringLiteral("안녕"));
        QVERIFY(listed.value("lastMs").toInteger() >= before);

        const QJsonObject state = chat->call(b, "chat_room_state", {{"roomId", roomId}});
        QCOMPARE(state.value("lastSeq").toInt(), 1);
        QVERIFY(!state.contains("owner"));
        QHash<QString, int> reads;
        for (const QJsonValue m : state.value("members").toArray())
            reads.insert(m.toObject().value("userId").toString(), m.toObject().value("readSeq").toInt());
        // Sending counts as reading, so a stands at 1 at once, while b has read nothing and stands
        // at 0.
        QCOMPARE(reads, (QHash<QString, int>{{a.userId, 1}, {b.userId, 0}}));
        QCOMPARE(state.value("users").toObject().value(a.userId).toObject().value("name").toString(), a.nickname);

        // Another user's room is not theirs to read.
        const Member c = chat->member();
        QCOMPARE(chat->refusal(c, "chat_room_state", {{"roomId", roomId}}), QStringLiteral("NOT_MEMBER"));
    }

    void contentRules_data()
    {
        // The content is raw JSON text rather than an object, so it reaches the service just as
        // written here, wrong types and extra keys included.
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("text") << R"({"t":"text","body":"  그대로  "})" << true;
        QTest::newRow("sticker") << R"({"t":"sticker","id":"s1_03"})" << true;
        QTest::newRow("tab, flag and new emoji") << "{\"t\":\"text\",\"body\":\"a\\tb 🏴\U000E0067\U000E0062\U000E007F \U0001FAE8\"}" << true;
        // Each of these characters takes three bytes in UTF-8, 30000 in all, and the text is
        // accepted. 10001 plain letters are refused further down although they are far fewer
        // bytes: the limit counts characters.
        QTest::newRow("10000 characters") << QStringLiteral(R"({"t":"text","body":"%1"})").arg(QString(10000, QChar(0xD55C))) << true;
        QTest::newRow("empty body") << R"({"t":"text","body":""})" << false;
        // `seq` and `deleted` are set by the service, and "read" and "owner" are messages it sends
        // itself, so a client that puts them into a send is refused.
        QTest::newRow("own seq") << R"({"t":"text","body":"x","seq":7})" << false;
        QTest::newRow("own deleted") << R"({"t":"text","body":"x","deleted":true})" << false;
        QTest::newRow("system type") << R"({"t":"read","user":"x","seq":1})" << false;
        QTest::newRow("owner type") << R"({"t":"owner","user":"x"})" << false;
        QTest::newRow("unknown type") << R"({"t":"poll","body":"x"})" << false;
        QTest::newRow("no type") << R"({"body":"x"})" << false;
        QTest::newRow("number body") << R"({"t":"text","body":5})" << false;
        QTest::newRow("extra key") << R"({"t":"text","body":"x","color":"red"})" << false;
        QTest::newRow("too long") << QStringLiteral(R"({"t":"text","body":"%1"})").arg(QString(10001, QLatin1Char('a'))) << false;
        // The id and day have the right form, but no photo is stored under them: a message may
        // point only at media that exist.
        QTest::newRow("unknown photo") << R"({"t":"image","id":"0123456789abcdef0123456789abcdef","day":"20261215","w":"1","h":"1"})" << false;
        QTest::newRow("path as id") << R"({"t":"file","id":"../../quillo.db","day":"20261215","name":"a","size":"1"})" << false;
        QTest::newRow("delete as send") << R"({"t":"delete"})" << false;
        // A client id is text of exactly 32 lower-case hex digits; the three rows after this break
        // the length, the case and the type in turn.
        QTest::newRow("client id") << R"({"t":"sticker","id":"s1_03","clientId":"0123456789abcdef0123456789abcdef"})" << true;
        QTest::newRow("short client id") << R"({"t":"text","body":"x","clientId":"0123"})" << false;
        QTest::newRow("upper-case client id") << R"({"t":"text","body":"x","clientId":"0123456789ABCDEF0123456789ABCDEF"})" << false;
        QTest::newRow("number client id") << R"({"t":"text","body":"x","clientId":7})" << false;
    }

    void contentRules()
    {
        QFETCH(QString, content);
        QFETCH(bool, accepted);
        // The rows share one room, so the check is on the change and not on a fixed number: after
        // 4 an accepted row must give 5 and a refused one still 4.
        const qint64 last = chat->call(p, "chat_room_state", {{"roomId", QString::fromStdString(pqChannel)}}).value("lastSeq").toInteger();
        Envelope e;
        e.mutable_channel_message_send()->set_channel_id(pqChannel);
        e.mutable_channel_message_send()->set_content(content.toStdString());
        const auto answer = pSocket->request(e);
        QVERIFY(answer);
        QCOMPARE(answer->has_channel_message_ack(), accepted);
        // A refused message takes no number.
        const qint64 now = chat->call(p, "chat_room_state", {{"roomId", QString::fromStdString(pqChannel)}}).value("lastSeq").toInteger();
        QCOMPARE(now, last + (accepted ? 1 : 0));
    }

    void createRefusals_data()
    {
        // FRIEND, STRANGER, SELF and MANY are swapped for user ids by createRefusals(); other
        // entries are sent as they stand.
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QString>("code");
        QTest::newRow("no members") << QJsonObject{{"title", "팀"}, {"members", QJsonArray()}} << "NO_MEMBERS";
        // The owner is not counted as a member to add, so a list with nobody else is the same as
        // an empty one.
        QTest::newRow("only self") << QJsonObject{{"title", "팀"}, {"members", QJsonArray{"SELF"}}} << "NO_MEMBERS";
        QTest::newRow("empty title") << QJsonObject{{"title", ""}, {"members", QJsonArray{"FRIEND"}}} << "BAD_TITLE";
        QTest::newRow("blank title") << QJsonObject{{"title", "   "}, {"members", QJsonArray{"FRIEND"}}} << "BAD_TITLE";
        // 31 characters is over the limit for a title, whatever their size in bytes.
        QTest::newRow("31 characters") << QJsonObject{{"title", QString(31, QChar(0xAC00))}, {"members", QJsonArray{"FRIEND"}}} << "BAD_TITLE";
        QTest::newRow("control character") << QJsonObject{{"title", "a\u0007b"}, {"members", QJsonArray{"FRIEND"}}} << "BAD_TITLE";
        // One stranger among friends is enough to refuse the whole group; it is not made with the
        // friends alone.
        QTest::newRow("stranger") << QJsonObject{{"title", "팀"}, {"members", QJsonArray{"FRIEND", "STRANGER"}}} << "NOT_FRIEND";
        // MANY becomes 100 ids, which with the owner makes 101. They are random and belong to no
        // friend, yet TOO_MANY_MEMBERS is expected: the count is judged ahead of the friendships.
        QTest::newRow("101 with owner") << QJsonObject{{"title", "팀"}, {"members", QJsonArray{"MANY"}}} << "TOO_MANY_MEMBERS";
        QTest::newRow("members not a list") << QJsonObject{{"title", "팀"}, {"members", "FRIEND"}} << "BAD_REQUEST";
        QTest::newRow("member not an id") << QJsonObject{{"title", "팀"}, {"members", QJsonArray{"../x"}}} << "BAD_REQUEST";
        QTest::newRow("member a number") << QJsonObject{{"title", "팀"}, {"members", QJsonArray{5}}} << "BAD_REQUEST";
        // Unknown keys are refused rather than ignored, so a caller cannot believe that it chose
        // the owner.
        QTest::newRow("unknown key") << QJsonObject{{"title", "팀"}, {"members", QJsonArray{"FRIEND"}}, {"owner", "x"}} << "BAD_REQUEST";
        QTest::newRow("title a number") << QJsonObject{{"title", 3}, {"members", QJsonArray{"FRIEND"}}} << "BAD_REQUEST";
    }

    void createRefusals()
    {
        QFETCH(QJsonObject, payload);
        QFETCH(QString, code);
        // Made on the first row and shared by the rest, so the table does not sign up three users
        // for each row.
        static const Member owner = chat->member(), friendOf = chat->member(), stranger = chat->member();
        // The comma expression runs befriend() once, as the initial value of a static, and then
        // gives true. Q_UNUSED quiets the warning about a variable that is never read.
        static const bool befriended = (chat->befriend(owner, friendOf), true);
        Q_UNUSED(befriended);
        QJsonArray members;
        // toArray() gives an empty array when `members` is text, so nothing is collected in that
        // row. The isArray() check below then leaves the wrong value in place for the service to
        // refuse.
        for (const QJsonValue v : payload.value("members").toArray()) {
            if (v == QJsonValue("FRIEND"))
                members.append(friendOf.userId);
            else if (v == QJsonValue("STRANGER"))
                members.append(stranger.userId);
            else if (v == QJsonValue("SELF"))
                members.append(owner.userId);
            else if (v == QJsonValue("MANY"))
                for (int i = 0; i < 100; ++i)
                    members.append(QUuid::createUuid().toString(QUuid::WithoutBraces));
            else
                members.append(v);
        }
        if (payload.value("members").isArray())
            payload.insert("members", members);
        // The whole list is compared before and after, so a group made in spite of the refusal
        // would show up as a new room.
        const QJsonObject before = chat->call(owner, "chat_list", {{"since", 0}});
        QCOMPARE(chat->refusal(owner, "chat_group_create", payload), code);
        // Nothing was made.
        QCOMPARE(chat->call(owner, "chat_list", {{"since", 0}}).value("rooms"), before.value("rooms"));
    }

    void groupLifecycle()
    {
        const Member o = chat->member(), f1 = chat->member(), f2 = chat->member(), f3 = chat->member();
        // The friends are online before the group is made, so each gets the live notice about it.
        auto s1 = chat->socket(f1), s2 = chat->socket(f2), s3 = chat->socket(f3);
        // The title has spaces on both sides and must come back trimmed, while the space inside it
        // stays.
        const QString roomId = group(o, {f1, f2}, QStringLiteral("  우리 팀 "));
        QVERIFY(ChatFixture::waitNotification(*s1, 100));
        QVERIFY(ChatFixture::waitNotification(*s2, 100));
        const QJsonObject listed = chat->listed(f1, roomId);
        QCOMPARE(listed.value("kind").toInt(), 3);
        QCOMPARE(listed.value("title").toString(), QStringLiteral("우리 팀"));
        // A group's room id is "3.", the group's id and two more dots, so the part after the first
        // dot is the target.
        QCOMPARE(listed.value("target").toString(), roomId.section('.', 1, 1));
        QJsonObject state = chat->call(f1, "chat_room_state", {{"roomId", roomId}});
        QCOMPARE(state.value("owner").toString(), o.userId);
        QCOMPARE(state.value("members").toArray().size(), 3);
        auto so = chat->socket(o);
        // Being a member is not enough for live messages: a socket gets a room's content once it
        // has joined the channel. s3 is left out, as f3 is not in the room yet.
        for (RtClient *s : {so.get(), s1.get(), s2.get()})
            QVERIFY(ChatFixture::joinGroup(*s, roomId));

        // Renaming and removing are the owner's; inviting is any member's, of their own friends.
        QCOMPARE(chat->refusal(f1, "chat_group_title", {{"roomId", roomId}, {"title", "x"}}), QStringLiteral("NOT_OWNER"));
        QCOMPARE(chat->refusal(o, "chat_group_title", {{"roomId", roomId}, {"title", " "}}), QStringLiteral("BAD_TITLE"));
        QCOMPARE(chat->call(o, "chat_group_title", {{"roomId", roomId}, {"title", " 새 이름 "}}).value("title").toString(), QStringLiteral("새 이름"));
        QVERIFY(ChatFixture::waitContent(*s1, "title", [](const QJsonObject &c) { return c.value("title") == QStringLiteral("새 이름"); }));
        QCOMPARE(chat->listed(f2, roomId).value("title").toString(), QStringLiteral("새 이름"));
        QCOMPARE(chat->refusal(f1, "chat_group_invite", {{"roomId", roomId}, {"members", QJsonArray{f3.userId}}}), QStringLiteral("NOT_FRIEND"));
        QCOMPARE(chat->refusal(f1, "chat_group_invite", {{"roomId", roomId}, {"members", QJsonArray()}}), QStringLiteral("NO_MEMBERS"));
        chat->befriend(f1, f3);
        // The first text in this room takes number 1. joinGroup() is called again simply because
        // it returns the channel id.
        QVERIFY(ChatFixture::send(*s1, *ChatFixture::joinGroup(*s1, roomId), text("before f3"))->has_channel_message_ack());
        // f2 is in the room already, which does not refuse the request; f3 is the one announced
        // next.
        chat->call(f1, "chat_group_invite", {{"roomId", roomId}, {"members", QJsonArray{f3.userId, f2.userId}}});
        QVERIFY(ChatFixture::waitNotification(*s3, 100));
        const auto member = ChatFixture::waitContent(*so, "member");
        QVERIFY(member);
        QCOMPARE(member->value("user").toString(), f3.userId);
        // The entry carries the last number given out, 1, and takes none itself.
        QCOMPARE(member->value("seq").toInt(), 1);
        QCOMPARE(member->value("name").toString(), f3.nickname);

        QCOMPARE(chat->refusal(f1, "chat_group_kick", {{"roomId", roomId}, {"userId", f2.userId}}), QStringLiteral("NOT_OWNER"));
        // An owner cannot remove themselves and has to leave instead. The next line removes a user
        // who exists but is not in the room.
        QCOMPARE(chat->refusal(o, "chat_group_kick", {{"roomId", roomId}, {"userId", o.userId}}), QStringLiteral("NOT_ALLOWED"));
        QCOMPARE(chat->refusal(o, "chat_group_kick", {{"roomId", roomId}, {"userId", p.userId}}), QStringLiteral("NOT_MEMBER"));
        // Asked for before the removal, so that the list from this time on has to contain it.
        const qint64 beforeKick = chat->call(f2, "chat_list", {{"since", 0}}).value("serverMs").toInteger();
        chat->call(o, "chat_group_kick", {{"roomId", roomId}, {"userId", f2.userId}});
        QVERIFY(ChatFixture::waitContent(*so, "left", [&](const QJsonObject &c) { return c.value("user") == f2.userId; }));
        QVERIFY(ChatFixture::waitNotification(*s2, 100));
        // With a `since`, a room the user is out of is reported as a bare marker, which lets a
        // client drop it. The full list on the next line leaves the room out altogether.
        QCOMPARE(chat->listed(f2, roomId, beforeKick), (QJsonObject{{"roomId", roomId}, {"left", true}}));
        QVERIFY(chat->listed(f2, roomId).isEmpty());
        // The removed member cannot send, join, read or upload any more.
        QVERIFY(ChatFixture::send(*s2, roomId.toStdString(), text("still here?"))->has_error());
        // s2 is still connected and had joined the channel, so the refusals have to come from the
        // membership and not from the state of the socket.
        QVERIFY(!ChatFixture::joinGroup(*s2, roomId));
        int status = 0;
        chat->history(f2, roomId, &status);
        // Any error status will do here, because this read goes to the message history and not to
        // one of the calls that answer with a code.
        QVERIFY(status >= 400);
        QCOMPARE(chat->refusal(f2, "chat_room_state", {{"roomId", roomId}}), QStringLiteral("NOT_MEMBER"));
        QCOMPARE(chat->refusal(f2, "chat_read", {{"roomId", roomId}, {"seq", 1}}), QStringLiteral("NOT_MEMBER"));
        QCOMPARE(chat->refusal(f2, "media_upload", {{"roomId", roomId}, {"kind", "photo"}}), QStringLiteral("NOT_MEMBER"));
        QCOMPARE(chat->refusal(f2, "chat_leave", {{"roomId", roomId}}), QStringLiteral("NOT_MEMBER"));

        // The owner leaves: the earliest-joined member takes over; the last one closes the room.
        chat->call(o, "chat_leave", {{"roomId", roomId}});
        // f1 and f2 joined with the room and f3 later. With f2 removed, f1 is the earliest who is
        // left, and after f1 it is f3.
        const auto owner = ChatFixture::waitContent(*s1, "owner");
        QVERIFY(owner);
        QCOMPARE(owner->value("user").toString(), f1.userId);
        QCOMPARE(chat->call(f3, "chat_room_state", {{"roomId", roomId}}).value("owner").toString(), f1.userId);
        QCOMPARE(chat->refusal(f3, "chat_group_title", {{"roomId", roomId}, {"title", "x"}}), QStringLiteral("NOT_OWNER"));
        chat->call(f1, "chat_leave", {{"roomId", roomId}});
        QCOMPARE(chat->call(f3, "chat_room_state", {{"roomId", roomId}}).value("owner").toString(), f3.userId);
        // Same pattern as with the kick: the time is taken first, then the last member leaves and
        // finds the marker in the list from that time on.
        const qint64 beforeClose = chat->call(f3, "chat_list", {{"since", 0}}).value("serverMs").toInteger();
        chat->call(f3, "chat_leave", {{"roomId", roomId}});
        QCOMPARE(chat->listed(f3, roomId, beforeClose).value("left").toBool(), true);
        QCOMPARE(chat->refusal(f3, "chat_room_state", {{"roomId", roomId}}), QStringLiteral("NOT_MEMBER"));
    }

    void roomRefusals_data()
    {
        QTest::addColumn<QString>("rpc");
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QString>("code");
        // DIRECT and GROUP are swapped for real room ids by roomRefusals(). The other ids are sent
        // as they stand and have to be refused by their form or for want of membership.
        QTest::newRow("garbage room id") << "chat_room_state" << QJsonObject{{"roomId", "../../etc"}} << "BAD_REQUEST";
        // Starts with the one-to-one kind 2 but names no users.
        QTest::newRow("lobby room id") << "chat_room_state" << QJsonObject{{"roomId", "2...lobby"}} << "BAD_REQUEST";
        QTest::newRow("room id a number") << "chat_room_state" << QJsonObject{{"roomId", 3}} << "BAD_REQUEST";
        QTest::newRow("no room id") << "chat_room_state" << QJsonObject{} << "BAD_REQUEST";
        // Well formed, but no such group exists. The answer is the same as for a room one is not
        // in, so it does not tell whether the group exists.
        QTest::newRow("unknown group") << "chat_room_state" << QJsonObject{{"roomId", "3.00000000-0000-4000-8000-000000000000.."}} << "NOT_MEMBER";
        QTest::newRow("negative seq") << "chat_read" << QJsonObject{{"roomId", "DIRECT"}, {"seq", -1}} << "BAD_REQUEST";
        QTest::newRow("fraction seq") << "chat_read" << QJsonObject{{"roomId", "DIRECT"}, {"seq", 1.5}} << "BAD_REQUEST";
        QTest::newRow("text seq") << "chat_read" << QJsonObject{{"roomId", "DIRECT"}, {"seq", "1"}} << "BAD_REQUEST";
        QTest::newRow("title of a one-to-one") << "chat_group_title" << QJsonObject{{"roomId", "DIRECT"}, {"title", "x"}} << "NOT_GROUP";
        // The empty member list would be NO_MEMBERS in a group, so NOT_GROUP shows that the kind
        // of room is judged first. The kick below does the same with a user id that is no id.
        QTest::newRow("invite to a one-to-one") << "chat_group_invite" << QJsonObject{{"roomId", "DIRECT"}, {"members", QJsonArray()}} << "NOT_GROUP";
        QTest::newRow("kick in a one-to-one") << "chat_group_kick" << QJsonObject{{"roomId", "DIRECT"}, {"userId", "x"}} << "NOT_GROUP";
        QTest::newRow("since text") << "chat_list" << QJsonObject{{"since", "0"}} << "BAD_REQUEST";
        QTest::newRow("list unknown key") << "chat_list" << QJsonObject{{"since", 0}, {"all", true}} << "BAD_REQUEST";
        // In a real group the same kind of bad user id gets as far as its own check and is
        // BAD_REQUEST.
        QTest::newRow("kick not an id") << "chat_group_kick" << QJsonObject{{"roomId", "GROUP"}, {"userId", "nobody"}} << "BAD_REQUEST";
        QTest::newRow("media kind") << "media_upload" << QJsonObject{{"roomId", "DIRECT"}, {"kind", "video"}} << "BAD_REQUEST";
    }

    void roomRefusals()
    {
        QFETCH(QString, rpc);
        QFETCH(QJsonObject, payload);
        QFETCH(QString, code);
        // One group owned by p, made on the first row and kept for the others. p has to be the
        // owner, or the kick row could be refused for that reason instead.
        static const QString groupRoom = [this] {
            const Member f = chat->member();
            return group(p, {f});
        }();
        if (payload.value("roomId") == QJsonValue("DIRECT"))
            payload.insert("roomId", QString::fromStdString(pqChannel));
        if (payload.value("roomId") == QJsonValue("GROUP"))
            payload.insert("roomId", groupRoom);
        QCOMPARE(chat->refusal(p, rpc, payload), code);
        // Guests (sign-up not finished) have no rooms.
        const QString guest = chat->functions().guest();
        QCOMPARE(FunctionsClient::codeOf(chat->functions().rpc(guest, "chat_list", QJsonObject{})), QStringLiteral("SIGNUP_REQUIRED"));
    }

    void readMarks()
    {
        const Member o = chat->member(), f = chat->member();
        const QString roomId = group(o, {f});
        auto so = chat->socket(o), sf = chat->socket(f);
        const std::string channel = *ChatFixture::joinGroup(*so, roomId);
        QVERIFY(ChatFixture::joinGroup(*sf, roomId));
        // Three texts by the owner give the numbers 1 to 3, which the marks below are measured
        // against.
        for (int i = 0; i < 3; ++i)
            QVERIFY(ChatFixture::send(*so, channel, text(QString::number(i)))->has_channel_message_ack());
        // Asks as the owner each time, so it reads the stored state and not what f's client
        // believes. -1 means that the member is not in the room.
        const auto readSeqOf = [&](const Member &m) {
            for (const QJsonValue v : chat->call(o, "chat_room_state", {{"roomId", roomId}}).value("members").toArray())
                if (v.toObject().value("userId") == m.userId)
                    return v.toObject().value("readSeq").toInt();
            return -1;
        };
        QCOMPARE(readSeqOf(o), 3);  // a sender has read their own message

        chat->call(f, "chat_read", {{"roomId", roomId}, {"seq", 2}});
        auto read = ChatFixture::waitContent(*so, "read");
        QVERIFY(read);
        // The whole object is compared, so a read mark carries these three keys and no others.
        QCOMPARE(*read, (QJsonObject{{"t", "read"}, {"user", f.userId}, {"seq", 2}}));
        // Never backwards; clamped to the last sequence.
        chat->call(f, "chat_read", {{"roomId", roomId}, {"seq", 1}});
        // A late or repeated mark for 1 is accepted without an error and changes nothing; the
        // stored mark stays at 2.
        QCOMPARE(readSeqOf(f), 2);
        chat->call(f, "chat_read", {{"roomId", roomId}, {"seq", 9000}});
        read = ChatFixture::waitContent(*so, "read");
        QVERIFY(read);
        // 9000 is cut to 3, the last number in the room. A push for the step back to 1 would have
        // come before this one and with another number.
        QCOMPARE(read->value("seq").toInt(), 3);
        QCOMPARE(readSeqOf(f), 3);
        // Delivered live, not kept: the history is the conversation.
        QCOMPARE(types(chat->history(o, roomId)), (QStringList{"text", "text", "text"}));
    }

    void sequenceRace()
    {
        const Member o = chat->member(), f1 = chat->member(), f2 = chat->member();
        const QString roomId = group(o, {f1, f2});
        // Four sockets for three users: the owner has two, so sends by the same user race as well
        // as sends by different ones.
        std::vector<std::unique_ptr<RtClient>> sockets;
        for (const Member *m : {&o, &o, &f1, &f2}) {
            sockets.push_back(chat->socket(*m));
            QVERIFY(ChatFixture::joinGroup(*sockets.back(), roomId));
        }
        // 100 sends at once from four sockets, none waiting for its answer.
        for (int i = 0; i < 25; ++i)
            for (size_t s = 0; s < sockets.size(); ++s)
                fire(*sockets[s], ChatFixture::sendEnvelope(roomId.toStdString(), text(QStringLiteral("%1/%2").arg(s).arg(i))),
                     "r" + std::to_string(i));
        // 4 sockets × 25 sends = 100. The cids r0 to r24 repeat on each socket, which does no harm
        // because acks are counted here and not matched.
        int acks = 0;
        for (auto &s : sockets)
            for (int i = 0; i < 25; ++i)
                acks += s->waitFor([](const Envelope &e) { return e.has_channel_message_ack(); }).has_value();
        QCOMPARE(acks, 100);
        // Every socket saw every number exactly once.
        for (auto &s : sockets) {
            // The loop ends at 100 different numbers. With 1 as the smallest and 100 as the
            // largest, they can only be 1 to 100 without a gap.
            QSet<qint64> seen;
            while (seen.size() < 100) {
                const auto pushed = ChatFixture::waitContent(*s, "text");
                QVERIFY(pushed);
                seen.insert(pushed->value("seq").toInteger());
            }
            QCOMPARE(*std::min_element(seen.begin(), seen.end()), 1);
            QCOMPARE(*std::max_element(seen.begin(), seen.end()), 100);
        }
        // The pushes show what was delivered; this reads back what was stored, where the numbers
        // also have to be in order (sorted first on Nakama).
        QVERIFY(contiguous(seqs(everything(o, roomId))));
        QCOMPARE(chat->listed(f1, roomId).value("lastSeq").toInt(), 100);
    }

    void kickRacingSend()
    {
        const Member o = chat->member(), f = chat->member(), k = chat->member();
        const QString roomId = group(o, {f, k});
        // k joins before the flood, so no send can be refused for lack of a joined channel and the
        // removal is what turns acks into errors.
        auto sk = chat->socket(k);
        QVERIFY(ChatFixture::joinGroup(*sk, roomId));
        // None of the 60 sends waits, so the removal below lands at an unknown point among them.
        // The checks hold wherever that is, even if all or none got through.
        for (int i = 0; i < 60; ++i)
            fire(*sk, ChatFixture::sendEnvelope(roomId.toStdString(), text(QString::number(i))), "k" + std::to_string(i));
        chat->call(o, "chat_group_kick", {{"roomId", roomId}, {"userId", k.userId}});
        int acked = 0;
        for (int i = 0; i < 60; ++i) {
            // Each send must get an answer of its own, an ack or an error. A send that vanished
            // without one would fail here.
            const auto answer = sk->waitFor([&](const Envelope &e) { return e.cid() == "k" + std::to_string(i); });
            QVERIFY(answer);
            acked += answer->has_channel_message_ack();
        }
        const QList<QJsonObject> all = everything(o, roomId);
        // Numbers stay unbroken, and nothing of the removed member follows their "left".
        const QList<qint64> numbers = seqs(all);
        QVERIFY(contiguous(numbers));
        // Only k wrote texts, so the stored numbers must be as many as the acks: 23 acks mean
        // exactly 1 to 23. The "left" entry takes no number.
        QCOMPARE(numbers.size(), acked);
        bool gone = false;
        for (const QJsonObject &m : all) {
            if (m.value("t") == QStringLiteral("left") && m.value("user") == k.userId)
                gone = true;
            // On Nakama a message numbered just before the removal may be stored just after it.
            else if (gone && !ServerProcess::onNakama())
                QVERIFY(m.value("_sender").toString() != k.userId);
        }
        // Without this a missing "left" entry would let the loop above pass without checking
        // anything.
        QVERIFY(gone);
    }

    void acknowledgedSurviveKill()
    {
        Member o = chat->member(), f = chat->member();
        const QString roomId = group(o, {f});
        auto so = chat->socket(o);
        QVERIFY(ChatFixture::joinGroup(*so, roomId));
        // Far more sends than the 50 acks waited for below, so the kill comes while many are still
        // being worked on.
        for (int i = 0; i < 400; ++i)
            fire(*so, ChatFixture::sendEnvelope(roomId.toStdString(), text(QString::number(i))), "d" + std::to_string(i));
        QHash<QString, qint64> acked;  // message id -> seq seen pushed
        QSet<QString> ackIds;
        // Fifty answers are enough to have a promise to hold the service to while the rest is
        // still on its way.
        while (ackIds.size() < 50) {
            const auto e = so->waitFor([](const Envelope &x) { return x.has_channel_message_ack(); });
            QVERIFY(e);
            ackIds.insert(QString::fromStdString(e->channel_message_ack().message_id()));
        }
        chat->server.kill();
        // Acks sent just before the kill can still arrive. They are promises too, so they are
        // collected until none comes for 200 ms.
        while (auto e = so->waitFor([](const Envelope &x) { return x.has_channel_message_ack(); }, 200))
            ackIds.insert(QString::fromStdString(e->channel_message_ack().message_id()));
        QVERIFY(chat->server.start());
        // Nakama 3.15 keeps its sessions in memory only: after a restart everyone signs in again.
        if (ServerProcess::onNakama())
            for (Member *m : {&o, &p})
                m->token = chat->functions().login(m->email, m->password).body.value("token").toString();

        QStringList ids;
        // The ids are filled along with the messages, and each acknowledged id has to be among
        // them. Stored messages without an ack are fine: the kill may have cut off their answer.
        const QList<QJsonObject> all = everything(o, roomId, &ids);
        for (const QString &id : ackIds)
            QVERIFY2(ids.contains(id), qPrintable(id));
        const QList<qint64> numbers = seqs(all);
        // On Nakama the number is taken in the hook before Nakama stores the message, so a message
        // cut off by the kill leaves a gap; numbers never repeat.
        QVERIFY(ServerProcess::onNakama() ? distinct(numbers) : contiguous(numbers));
        // The old socket went down with the service. The send below shows that numbering goes on
        // from what was stored and does not start over.
        auto again = chat->socket(o);
        const std::string channel = *ChatFixture::joinGroup(*again, roomId);
        QVERIFY(ChatFixture::send(*again, channel, text("after"))->has_channel_message_ack());
        const auto next = ChatFixture::waitContent(*again, "text", [](const QJsonObject &c) { return c.value("body") == QStringLiteral("after"); });
        QVERIFY(next);
        // With gaps possible, the count says nothing on Nakama, so the new number just has to be
        // above the highest one stored. Elsewhere there are no gaps: after 120 stored messages the
        // next is 121.
        if (ServerProcess::onNakama())
            QVERIFY(next->value("seq").toInteger() > numbers.last());
        else
            QCOMPARE(next->value("seq").toInteger(), numbers.size() + 1);
        // p's shared socket died with the service as well; later tests expect it open and joined.
        pSocket = chat->socket(p);
        QVERIFY(ChatFixture::joinDirect(*pSocket, q.userId));
    }

    void resendIsAnsweredWithTheStoredMessage()
    {
        const Member a = chat->member(), b = chat->member();
        // b is connected and joined, so a second delivery of the resent message would be seen on
        // sb.
        auto sa = chat->socket(a), sb = chat->socket(b);
        const std::string channel = *ChatFixture::joinDirect(*sa, b.userId);
        QVERIFY(ChatFixture::joinDirect(*sb, a.userId));
        const auto first = ChatFixture::send(*sa, channel, text("한 번만", 1));
        QVERIFY(first && first->has_channel_message_ack());
        QVERIFY(ChatFixture::waitContent(*sb, "text"));
        const auto again = ChatFixture::send(*sa, channel, text("한 번만", 1));
        // storedId() finds the message id in either form of answer: an ack, or on Nakama an answer
        // that is not an ack but still names the stored message.
        QCOMPARE(ChatFixture::storedId(again), first->channel_message_ack().message_id());
        QCOMPARE(again->has_channel_message_ack(), !ServerProcess::onNakama());
        // Nothing new is delivered, stored or numbered.
        QVERIFY(!ChatFixture::waitContent(*sb, "text", {}, 500));
        // Three separate traces are checked, because a repeat could leak into one alone: a push to
        // b, a second stored message, or a number used up.
        QCOMPARE(everything(a, QString::fromStdString(channel)).size(), 1);
        QCOMPARE(chat->listed(a, QString::fromStdString(channel)).value("lastSeq").toInt(), 1);
        // Another id is another message; one id names one message, in one room.
        QVERIFY(ChatFixture::send(*sa, channel, text("한 번만", 2))->has_channel_message_ack());
        // The same sender and client id in another room is refused with BAD_REQUEST, so an id
        // cannot be used to reach across rooms.
        const Member c = chat->member();
        const std::string other = *ChatFixture::joinDirect(*sa, c.userId);
        const auto elsewhere = ChatFixture::send(*sa, other, text("한 번만", 1));
        QVERIFY(elsewhere && elsewhere->has_error());
        QCOMPARE(elsewhere->error().message(), std::string("BAD_REQUEST"));
    }

    void resendAfterKillStoresOnce()
    {
        // Sends whose answers a killed server never gave are sent again with their ids: every
        // message ends stored exactly once, numbered without gaps (on Nakama, a send cut off
        // between its numbering in the hook and Nakama's store leaves a gap).
        Member o = chat->member();
        const Member f = chat->member();
        const QString roomId = group(o, {f});
        auto so = chat->socket(o);
        QVERIFY(ChatFixture::joinGroup(*so, roomId));
        // Message i has the body i and the client id i + 1, so the second round repeats each pair
        // exactly.
        constexpr int count = 300;
        for (int i = 0; i < count; ++i)
            fire(*so, ChatFixture::sendEnvelope(roomId.toStdString(), text(QString::number(i), i + 1)), "k" + std::to_string(i));
        // One ack shows that the flood is being worked on. The kill follows at once, leaving
        // messages that were acknowledged, stored without an answer, or lost.
        QVERIFY(so->waitFor([](const Envelope &x) { return x.has_channel_message_ack(); }));
        chat->server.kill();
        QVERIFY(chat->server.start());
        signInAgainAfterRestart({&o});
        auto again = chat->socket(o);
        const std::string channel = *ChatFixture::joinGroup(*again, roomId);
        for (int i = 0; i < count; ++i) {
            // Everything is sent again, not just what went unanswered, so stored messages must be
            // recognized and lost ones stored now. Each answer has to name a stored message either
            // way.
            const auto answer = ChatFixture::send(*again, channel, text(QString::number(i), i + 1));
            QVERIFY2(!ChatFixture::storedId(answer).empty(), answer ? answer->DebugString().c_str() : "no answer");
        }
        // A multi hash keeps repeats, where a plain hash would overwrite them and hide a message
        // stored twice. 300 entries with 300 different bodies mean each exactly once; one repeat
        // and one loss would give 300 entries but 299 bodies.
        QMultiHash<QString, qint64> stored;
        for (const QJsonObject &m : everything(o, roomId))
            if (m.value("t") == QStringLiteral("text"))
                stored.insert(m.value("body").toString(), m.value("seq").toInteger());
        QCOMPARE(stored.size(), count);
        QCOMPARE(QSet<QString>(stored.keyBegin(), stored.keyEnd()).size(), count);
        const QList<qint64> numbers = seqs(everything(o, roomId));
        QVERIFY(ServerProcess::onNakama() ? distinct(numbers) : contiguous(numbers));
        // Opens the shared room again for the tests that follow.
        pSocket = chat->socket(p);
        QVERIFY(ChatFixture::joinDirect(*pSocket, q.userId));
    }

    void resendOfAHalfStoredSend()
    {
        // On Nakama a message is numbered in the hook and stored by Nakama after it. A resend that
        // comes in between (the first send's answer lost with its socket) waits for the first and
        // is answered with it; one whose first send died with Nakama before the store is stored
        // itself. Holding the room's row locked keeps the first send in between.
        if (!ServerProcess::onNakama())
            QSKIP("quillo-server stores a message in one transaction: no send is ever half stored");
        Member o = chat->member();
        const Member f = chat->member();
        const QString roomId = group(o, {f});
        // Earlier tests' senders used the same client ids: only this sender's claim counts.
        const auto claimed = [&](int clientId) {
            // True once the sender's claim on the client id can be read from outside the hook. The
            // number is padded just as in text(), so both name the same id.
            return queryAnswer(chat->server, QStringLiteral("SELECT count(*) FROM quillo_sent_ids "
                                                            "WHERE client_id = '%1' AND sender_id = '%2'")
                                                 .arg(clientId, 32, 16, QLatin1Char('0'))
                                                 .arg(o.userId)) == "1";
        };
        // Two sockets of the same user: the first send stays unanswered on its own, while the
        // resend comes in on the other.
        auto first = chat->socket(o), second = chat->socket(o);
        const std::string channel = *ChatFixture::joinGroup(*first, roomId);
        QVERIFY(ChatFixture::joinGroup(*second, roomId));

        // The first send is held after its hook claimed the id: the resend on another socket is
        // told to come back rather than stored.
        auto held = std::make_unique<RowLock>(chat->server, QStringLiteral("quillo_rooms"), roomId);
        // Without the lock in hand, the first send would run straight through and there would be
        // no state in between to test.
        QVERIFY(held->held());
        fire(*first, ChatFixture::sendEnvelope(channel, text("기다림", 7)), "first");
        // The resend may go out only after the claim is visible; earlier it could be taken for the
        // first send itself.
        QTRY_VERIFY_WITH_TIMEOUT(claimed(7), 15000);
        // Waits up to 30 seconds, as the service may hold the resend back for a while before it
        // gives up with STILL_SENDING.
        const auto meanwhile = second->request(ChatFixture::sendEnvelope(channel, text("기다림", 7)), 30000);
        QVERIFY(meanwhile && meanwhile->has_error());
        QCOMPARE(meanwhile->error().message(), std::string("STILL_SENDING"));
        // Lets the first send finish; its ack gives the message id that the next resend has to be
        // answered with.
        QVERIFY(held->release());
        const auto ack = first->waitFor([](const Envelope &x) { return x.has_channel_message_ack(); }, 15000);
        QVERIFY(ack);
        const auto after = ChatFixture::send(*second, channel, text("기다림", 7));
        QCOMPARE(ChatFixture::storedId(after), ack->channel_message_ack().message_id());

        // The first send dies with Nakama before it is stored: the resend stores it, once.
        held = std::make_unique<RowLock>(chat->server, QStringLiteral("quillo_rooms"), roomId);
        // The earlier lock was released above, so taking the same row again cannot wait on the
        // test's own lock.
        QVERIFY(held->held());
        fire(*first, ChatFixture::sendEnvelope(channel, text("다시 살림", 8)), "lost");
        QTRY_VERIFY_WITH_TIMEOUT(claimed(8), 15000);
        // The kill has to come before the release. The other way round, the held send could still
        // be stored and nothing would be lost.
        chat->server.kill();
        QVERIFY(held->release());
        QVERIFY(chat->server.start());
        signInAgainAfterRestart({&o});
        // Both older sockets ended with the killed service, so the resend needs a new one.
        auto third = chat->socket(o);
        QVERIFY(ChatFixture::joinGroup(*third, roomId));
        const auto revived = ChatFixture::send(*third, channel, text("다시 살림", 8));
        // An ack, not just a known id: the claim from before the kill has no message behind it, so
        // the resend is stored as a new one.
        QVERIFY2(revived && revived->has_channel_message_ack(), revived ? revived->DebugString().c_str() : "no answer");
        // Entries without a body add an empty text, which does not disturb the two counts.
        QStringList bodies;
        for (const QJsonObject &m : everything(o, roomId))
            bodies << m.value("body").toString();
        QCOMPARE(bodies.count(QStringLiteral("기다림")), 1);
        QCOMPARE(bodies.count(QStringLiteral("다시 살림")), 1);
        pSocket = chat->socket(p);
        QVERIFY(ChatFixture::joinDirect(*pSocket, q.userId));
    }

    // A flood of sends is cut after its burst with TOO_FAST, by messages and by bytes; what was
    // taken is stored and delivered whole and in order; another member sends meanwhile; the limit
    // refills, and a sender at a person's pace is never cut.
    void sendRateLimited_data()
    {
        // `burst` is how many of the flood must get through, and `paceMs` the pause between
        // messages that must never be cut.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("bodyChars");
        QTest::addColumn<int>("burst");
        QTest::addColumn<int>("paceMs");
        // Five messages at once, then four a second. That is one each 250 ms, so a pace of 300 ms
        // stays under the limit.
        QTest::newRow("messages") << QStringList{QStringLiteral("--send-burst"), QStringLiteral("5"),
                                                 QStringLiteral("--send-rate"), QStringLiteral("4")}
                                  << 10 << 5 << 300;
        // 9000 characters of three bytes each make about 27000 bytes. With 64 taken as KiB, 65536
        // bytes, two fit (54000) and a third does not (81000). At 64 KiB a second one such message
        // refills in about 412 ms, below the pace of 600 ms.
        QTest::newRow("bytes") << QStringList{QStringLiteral("--send-burst-bytes"), QStringLiteral("64"),
                                              QStringLiteral("--send-rate-bytes"), QStringLiteral("64")}
                               << 9000 << 2 << 600;
    }

    void sendRateLimited()
    {
        QFETCH(QStringList, args);
        QFETCH(int, bodyChars);
        QFETCH(int, burst);
        QFETCH(int, paceMs);
        // A service of its own with this row's limits. The local name hides the shared fixture, so
        // nothing here reaches it by mistake.
        ChatFixture chat(args);
        QVERIFY2(chat.start(), chat.failure.constData());
        const Member sender = chat.member(), other = chat.member();
        chat.befriend(sender, other);
        const auto flooding = chat.socket(sender), reading = chat.socket(other);
        const std::string channel = ChatFixture::joinDirect(*flooding, other.userId).value_or("");
        // An empty channel means that the join failed; value_or() avoids reading an empty
        // optional.
        QVERIFY(!channel.empty());
        QCOMPARE(ChatFixture::joinDirect(*reading, sender.userId).value_or(""), channel);
        // Fills the tag up to exactly `bodyChars` characters, so all bodies weigh about the same:
        // "f3." gets 7 more to make 10. The tag ends in a dot so that it can be cut off again, and
        // it must not be longer than `bodyChars`.
        const auto text = [bodyChars](const QString &tag) {
            return QJsonObject{{"t", "text"}, {"body", tag + QString(bodyChars - tag.size(), QChar(0xAC00))}};
        };

        // Twenty sends at once, none waiting for its answer.
        for (int i = 0; i < 20; ++i)
            fire(*flooding, ChatFixture::sendEnvelope(channel, text(QStringLiteral("f%1.").arg(i))), "f" + std::to_string(i));
        QStringList taken;
        int cut = 0;
        for (int i = 0; i < 20; ++i) {
            const std::string cid = "f" + std::to_string(i);
            // Matched by cid, so it does not matter in which order acks and refusals come back.
            const auto answer = flooding->waitFor([&cid](const Envelope &e) { return e.cid() == cid; });
            QVERIFY(answer);
            if (answer->has_channel_message_ack()) {
                taken << QStringLiteral("f%1.").arg(i);
            } else {
                QVERIFY2(answer->error().message() == "TOO_FAST", answer->ShortDebugString().c_str());
                ++cut;
            }
        }
        // (A slow machine may refill a message's worth while the flood is answered.)
        QVERIFY2(taken.size() >= burst && taken.size() <= burst + 1, qPrintable(taken.join(' ')));
        QCOMPARE(taken.size() + cut, 20);
        // The first sends must be the ones taken. If one more got through, it is the last in the
        // list and may be any later one.
        for (int i = 0; i < burst; ++i)
            QCOMPARE(taken[i], QStringLiteral("f%1.").arg(i));
        QStringList delivered;
        while (delivered.size() < taken.size()) {
            const auto pushed = ChatFixture::waitContent(*reading, "text");
            QVERIFY(pushed);
            // Keeps the part before the first dot and puts the dot back: "f3." and its filling
            // become "f3." again.
            delivered << pushed->value("body").toString().section('.', 0, 0) + '.';
        }
        QCOMPARE(inOrder(delivered), inOrder(taken));
        QStringList stored;
        // A history lists the newest message first, so prepending turns it into the order of
        // sending.
        for (const QJsonValue m : chat.history(other, QString::fromStdString(channel)))
            stored.prepend(ChatFixture::contentOf(m.toObject().value("content").toString().toStdString())
                               .value("body").toString().section('.', 0, 0) + '.');
        QCOMPARE(inOrder(stored), inOrder(taken));

        // Another member is not held up by the sender's flood.
        QVERIFY(ChatFixture::send(*reading, channel, text(QStringLiteral("o.")))->has_channel_message_ack());

        // The limit refills, and a person's pace passes it again and again.
        bool refilled = false;
        QTRY_VERIFY_WITH_TIMEOUT(refilled = refilled
                                            || ChatFixture::send(*flooding, channel, text(QStringLiteral("r.")))
                                                   ->has_channel_message_ack(),
                                 10000);
        // Twice the burst, so the saved-up allowance alone cannot carry it: the sends pass only if
        // the limit refills between them.
        for (int i = 0; i < 2 * burst; ++i) {
            QTest::qWait(paceMs);
            const auto answer = ChatFixture::send(*flooding, channel, text(QStringLiteral("p%1.").arg(i)));
            QVERIFY(answer);
            QVERIFY2(answer->has_channel_message_ack(), answer->error().message().c_str());
        }
    }

    // One client address may send as much as a few accounts and no more: once two accounts used
    // up its share, a third from there gets less than its own burst.
    void sendRateSharedByAddress()
    {
        if (ServerProcess::onNakama())
            QSKIP("behind its front every client of Nakama has one address: the module limits accounts only");
        // Each account may send 6 at once, and the address twice that, 12. The rate of 1 is low,
        // so little refills while the three floods run.
        ChatFixture chat({QStringLiteral("--send-burst"), QStringLiteral("6"), QStringLiteral("--send-rate"),
                          QStringLiteral("1"), QStringLiteral("--send-address-share"), QStringLiteral("2")});
        QVERIFY2(chat.start(), chat.failure.constData());
        // All three senders write to the same host, each in a room of their own, so nothing but
        // the address ties them together.
        const Member host = chat.member();
        QList<Member> senders;
        std::vector<std::unique_ptr<RtClient>> sockets;
        std::vector<std::string> channels;
        for (int i = 0; i < 3; ++i) {
            senders << chat.member();
            chat.befriend(host, senders.last());
            sockets.push_back(chat.socket(senders.last()));
            channels.push_back(ChatFixture::joinDirect(*sockets.back(), host.userId).value_or(""));
            QVERIFY(!channels.back().empty());
        }
        // Returns how many of 12 sends were taken. It waits for the answers before it returns, so
        // the floods run one after another and the order of the calls below matters. A missing
        // answer counts as not taken.
        const auto flood = [&](size_t who) {
            for (int i = 0; i < 12; ++i)
                fire(*sockets[who], ChatFixture::sendEnvelope(channels[who], text(QStringLiteral("m%1").arg(i))),
                     "m" + std::to_string(i));
            int taken = 0;
            for (int i = 0; i < 12; ++i) {
                const std::string cid = "m" + std::to_string(i);
                const auto answer = sockets[who]->waitFor([&cid](const Envelope &e) { return e.cid() == cid; });
                taken += answer && answer->has_channel_message_ack();
            }
            return taken;
        };
        // The first sender stops at its own burst of 6, which leaves 6 of the address's 12. The
        // second takes those, so the third is left with what has refilled meanwhile, less than its
        // own 6.
        QCOMPARE(flood(0), 6);
        QVERIFY(flood(1) >= 6);
        QVERIFY(flood(2) < 6);
    }

    void blockHoldsAgainstAJoinedSender()
    {
        const Member a = chat->member(), b = chat->member();
        auto sa = chat->socket(a), sb = chat->socket(b);
        // b opens the room before the block, so the later refusal cannot come from the join.
        const std::string channel = *ChatFixture::joinDirect(*sb, a.userId);
        QVERIFY(ChatFixture::joinDirect(*sa, b.userId));
        // Shows that b could write before the block, and is the one message that must be stored in
        // the end.
        QVERIFY(ChatFixture::send(*sb, channel, text("before"))->has_channel_message_ack());
        QCOMPARE(chat->functions().rest().call("POST", QStringLiteral("/v2/friend/block?ids=") + b.userId, {}, a.token).status, 200);

        // b's room is still open on b's socket: the next message is refused all the same.
        const auto refused = ChatFixture::send(*sb, channel, text("after"));
        QVERIFY(refused && refused->has_error());
        QCOMPARE(refused->error().message(), std::string("BLOCKED"));
        // The sender's error is not enough: a must not get the message either, within 500 ms or in
        // the stored room.
        QVERIFY(!ChatFixture::waitContent(*sa, "text", [](const QJsonObject &c) { return c.value("body") == QStringLiteral("after"); }, 500));
        QCOMPARE(everything(a, QString::fromStdString(channel)).size(), 1);
        // Opening the room again is refused the same way.
        auto fresh = chat->socket(b);
        // Built by hand because joinDirect() gives back just a channel or nothing, and the reason
        // for the refusal is checked here. Type 2 is the one-to-one channel.
        Envelope join;
        join.mutable_channel_join()->set_target(a.userId.toStdString());
        join.mutable_channel_join()->set_type(2);
        const auto answer = fresh->request(join);
        QVERIFY(answer && answer->has_error());
        QCOMPARE(answer->error().message(), std::string("BLOCKED"));

        // Unblocked, b writes again.
        QCOMPARE(chat->functions().rest().call("DELETE", QStringLiteral("/v2/friend?ids=") + b.userId, {}, a.token).status, 200);
        // b's old socket sends again without a new join, so the block did not close its channel.
        QVERIFY(ChatFixture::send(*sb, channel, text("again"))->has_channel_message_ack());
    }

    void historyFloor()
    {
        // A member added later reads from their joining on.
        const Member o = chat->member(), f = chat->member(), late = chat->member();
        const QString roomId = group(o, {f});
        auto so = chat->socket(o);
        const std::string channel = *ChatFixture::joinGroup(*so, roomId);
        QVERIFY(ChatFixture::send(*so, channel, text("early"))->has_channel_message_ack());
        chat->befriend(o, late);
        // Puts "early" into an earlier second than the join; otherwise late would be allowed to
        // see it on Nakama.
        nextSecond();
        chat->call(o, "chat_group_invite", {{"roomId", roomId}, {"members", QJsonArray{late.userId}}});
        QVERIFY(ChatFixture::send(*so, channel, text("later"))->has_channel_message_ack());
        // Newest first: "later" and then the entry for late's own joining. f, there from the
        // start, also sees "early" at the end.
        QCOMPARE(inOrder(types(chat->history(late, roomId))), inOrder({"text", "member"}));
        QCOMPARE(inOrder(types(chat->history(f, roomId))), inOrder({"text", "member", "text"}));
        // late cannot read message 1, but the numbers stay the room's own: the list says 2, not 1.
        QCOMPARE(chat->listed(late, roomId).value("lastSeq").toInt(), 2);

        // A user who left a one-to-one room gets it back when the other side writes, from there on.
        const Member a = chat->member(), b = chat->member();
        auto sa = chat->socket(a), sb = chat->socket(b);
        const std::string dm = *ChatFixture::joinDirect(*sa, b.userId);
        const QString dmId = QString::fromStdString(dm);
        // b opens the room too, as b is about to write in it.
        QVERIFY(ChatFixture::joinDirect(*sb, a.userId));
        QVERIFY(ChatFixture::send(*sa, dm, text("old 1"))->has_channel_message_ack());
        QVERIFY(ChatFixture::send(*sb, dm, text("old 2"))->has_channel_message_ack());
        // Taken before leaving, so that the list from here on has to report the room as left.
        const qint64 beforeLeave = chat->call(b, "chat_list", {{"since", 0}}).value("serverMs").toInteger();
        chat->call(b, "chat_leave", {{"roomId", dmId}});
        QVERIFY(ChatFixture::waitContent(*sa, "left", [&](const QJsonObject &c) { return c.value("user") == b.userId; }));
        QCOMPARE(chat->listed(b, dmId, beforeLeave).value("left").toBool(), true);
        int status = 0;
        chat->history(b, dmId, &status);
        // After leaving, even the messages b wrote are out of reach.
        QVERIFY(status >= 400);

        const qint64 beforeReturn = chat->call(b, "chat_list", {{"since", 0}}).value("serverMs").toInteger();
        // Keeps the return in a later second than the old messages, for the same reason as above.
        nextSecond();
        QVERIFY(ChatFixture::send(*sa, dm, text("again"))->has_channel_message_ack());
        QVERIFY(ChatFixture::waitNotification(*sb, 100));
        const QJsonObject back = chat->listed(b, dmId, beforeReturn);
        // Numbering went on while b was away: two old messages, then "again" as the third.
        QCOMPARE(back.value("lastSeq").toInt(), 3);
        QCOMPARE(back.value("preview").toString(), QStringLiteral("again"));
        const QJsonArray seen = chat->history(b, dmId);
        // b sees the entry for coming back and the new text, and neither of the two old ones.
        QCOMPARE(inOrder(types(seen)), inOrder({"member", "text"}));
        // Looked up by type because the order within one second is not fixed on Nakama.
        const int textAt = int(types(seen).indexOf("text"));
        QCOMPARE(ChatFixture::contentOf(seen.at(textAt).toObject().value("content").toString().toStdString()).value("body").toString(), QStringLiteral("again"));
        const QJsonObject state = chat->call(b, "chat_room_state", {{"roomId", dmId}});
        // Read up to 2 with the last number at 3, so exactly the new message is unread.
        for (const QJsonValue v : state.value("members").toArray())
            if (v.toObject().value("userId") == b.userId)
                QCOMPARE(v.toObject().value("readSeq").toInt(), 2);
        // a never left and keeps the whole conversation, with b's leaving and return in it.
        QCOMPARE(types(chat->history(a, dmId)).size(), 5);  // old 1, old 2, left, again, member
    }

    void accountDeletionLeavesRooms()
    {
        // o owns a group with f and shares a one-to-one room with d, so one deletion covers both
        // kinds of room.
        const Member o = chat->member(), f = chat->member(), d = chat->member();
        const QString roomId = group(o, {f});
        auto sf = chat->socket(f), sd = chat->socket(d), so = chat->socket(o);
        QVERIFY(ChatFixture::joinGroup(*sf, roomId));
        const std::string channel = *ChatFixture::joinGroup(*so, roomId);
        QVERIFY(ChatFixture::send(*so, channel, text("bye"))->has_channel_message_ack());
        const std::string dm = *ChatFixture::joinDirect(*sd, o.userId);
        QVERIFY(ChatFixture::send(*sd, dm, text("hi"))->has_channel_message_ack());
        // Asked for while both rooms still stand, for the check on d's list at the end.
        const qint64 before = chat->call(d, "chat_list", {{"since", 0}}).value("serverMs").toInteger();

        chat->call(o, "account_delete", {{"password", o.password}});
        // f sees the same steps as when an owner leaves by themselves: first "left", then the new
        // owner. f is the only one remaining, so it must be f.
        QVERIFY(ChatFixture::waitContent(*sf, "left", [&](const QJsonObject &c) { return c.value("user") == o.userId; }));
        const auto owner = ChatFixture::waitContent(*sf, "owner");
        QVERIFY(owner);
        QCOMPARE(owner->value("user").toString(), f.userId);
        const QJsonObject state = chat->call(f, "chat_room_state", {{"roomId", roomId}});
        QCOMPARE(state.value("owner").toString(), f.userId);
        QCOMPARE(state.value("members").toArray().size(), 1);
        // What the departed user said stays, under their name.
        const QJsonArray kept = chat->history(f, roomId);
        QCOMPARE(types(kept).count("text"), 1);
        // The name is read from the message's own `username` and not from the content. The text is
        // found by its type, as the history also holds the entries about leaving and the new
        // owner.
        QCOMPARE(kept.at(types(kept).indexOf("text")).toObject().value("username").toString(), o.kelId);
        // A one-to-one room cannot go on without the other side.
        QVERIFY(ChatFixture::waitNotification(*sd, 100));
        // d did nothing, yet the room is reported as left, so d's client can drop it.
        QCOMPARE(chat->listed(d, QString::fromStdString(dm), before).value("left").toBool(), true);
    }
};

// No GUI application is needed; the event loop it provides drives the sockets and the waits.
QTEST_GUILESS_MAIN(ServerRoomsTest)
#include "tst_server_rooms.moc"

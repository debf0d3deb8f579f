// How answers and messages of the service change a room, malformed ones included.

#include "service/chat/ChatRoom.h"
#include "service/chat/ChatService.h"
#include "service/chat/MessageContent.h"
#include "service/chat/RoomData.h"
#include "service/chat/RoomModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace quillo::service;

namespace {

// Numbers the messages built without an id. It runs on across the tests, so a generated id depends
// on what ran before; a test that compares message ids passes its own.
int nextId = 1;

// Builds a message as it arrives from the service. The content goes in as raw text and is not
// checked here, so a test can hand over broken JSON. Two calls without an id give two different
// messages even for equal content; a repeated delivery has to pass the same id twice.
WireMessage wire(const QString &content, const QString &sender = "u1", qint64 atMs = 1000, QString id = {})
{
    WireMessage message;
    message.channelId = "4.u1.u2.";
    message.messageId = id.isEmpty() ? "m" + QString::number(nextId++) : id;
    message.senderId = sender;
    message.username = sender + "_name";
    message.content = content;
    message.createTime = QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC);
    return message;
}

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The sequence number sits inside the content, next to the body, and not in the WireMessage
// fields. content::text() takes just the body, so seq is inserted before the object is turned into
// a string.
QString text(const QString &body, int seq)
{
    QJsonObject content = content::text(body);
    content.insert("seq", seq);
    return json(content);
}

} // namespace

// The room tests change a RoomData through the roomModel functions and read the outcome back
// through the ChatRoom it came from. _data() is held by reference for that reason: a copy would
// leave the room unchanged.
class TestRoomModel : public QObject {
    Q_OBJECT

private slots:
    // The first five rows fail before any field can be read: broken JSON, JSON that is not an
    // object, or no text. The others are objects whose type or fields don't fit.
    void malformedContentLeavesTheRoomAlone_data()
    {
        QTest::addColumn<QString>("content");
        QTest::newRow("not JSON") << "{\"t\":\"text\",";
        QTest::newRow("array") << "[1,2,3]";
        QTest::newRow("string") << "\"text\"";
        QTest::newRow("number") << "42";
        QTest::newRow("empty") << "";
        // Where a row carries seq 9, applying the number before checking the type and fields would
        // show up as a lastSeq of 9 instead of 1.
        QTest::newRow("unknown type") << "{\"t\":\"poll\",\"seq\":9}";
        QTest::newRow("no type") << "{\"body\":\"hi\",\"seq\":9}";
        QTest::newRow("type not text") << "{\"t\":5,\"seq\":9}";
        // A deletion reaches a room as the message itself, sent again with "deleted" set. Content
        // of type "delete" therefore changes nothing.
        QTest::newRow("deletion request") << "{\"t\":\"delete\"}";
        QTest::newRow("read without user") << "{\"t\":\"read\",\"seq\":9}";
        // The user has to be text. An object in its place must not end up as a member with an
        // empty id.
        QTest::newRow("member with object user") << "{\"t\":\"member\",\"user\":{},\"seq\":9}";
        QTest::newRow("title not text") << "{\"t\":\"title\",\"title\":[\"x\"]}";
    }
    void malformedContentLeavesTheRoomAlone()
    {
        QFETCH(QString, content);
        ChatRoom room("4.u1.u2.", false, "u2");
        RoomData &data = room._data();
        // Gives the room something to lose: one message, sequence 1 and a preview. The title is
        // set by hand because a text message brings none, and the row with a bad title needs one
        // to compare with.
        roomModel::apply(data, wire(text("first", 1)));
        data.title = "방";
        // The bad message has another sender and a later time than the first one, so traces of
        // either would show in the checks below. The empty delta means nobody is told of a change.
        QVERIFY(roomModel::apply(data, wire(content, "u2", 2000)).isEmpty());
        QCOMPARE(room.messages().size(), 1);
        QCOMPARE(room.lastSeq(), 1);
        QCOMPARE(room.preview(), QStringLiteral("first"));
        QCOMPARE(room.title(), QStringLiteral("방"));
        QCOMPARE(room.memberCount(), 1);
    }

    // Messages arrive as c, a, b, old and must be sorted on insertion. "old" comes first by its
    // time of 1000; the other three share 5000 and follow seq 1, 2, 3. Live delivery and history
    // can overlap, so the repeat of m1 must add nothing.
    void messagesKeepTimeThenSeqOrderAndAreNeverDoubled()
    {
        ChatRoom room("r", true, "g");
        RoomData &data = room._data();
        // Whole-second times tie: seq decides.
        roomModel::apply(data, wire(text("c", 3), "u1", 5000, "m3"));
        roomModel::apply(data, wire(text("a", 1), "u1", 5000, "m1"));
        roomModel::apply(data, wire(text("b", 2), "u2", 5000, "m2"));
        roomModel::apply(data, wire(text("old", 0), "u2", 1000, "m0"));
        QVERIFY(roomModel::apply(data, wire(text("a", 1), "u1", 5000, "m1")).isEmpty()); // live and in history
        QStringList bodies;
        for (const ChatMessage &message : room.messages())
            bodies << message.body;
        QCOMPARE(bodies, (QStringList{"old", "a", "b", "c"}));
        // The highest sequence seen, not the latest to arrive: "old" came last with seq 0 and must
        // not lower it. The preview likewise stays with "c".
        QCOMPARE(room.lastSeq(), 3);
        QCOMPARE(room.preview(), QStringLiteral("c"));
        // m2 was inserted between others and then moved by "old", so lookup by id must still find
        // the right message after such shifts.
        QCOMPARE(room.message("m2")->body, QStringLiteral("b"));
    }

    // Each step says what it changed, as the service announces it to item models; a step that
    // changes nothing says nothing.
    void stepsSayWhatTheyChanged_data()
    {
        // The step name selects a branch in the test. The three lists hold message ids, and room
        // holds RoomChange flags joined with | and kept as an int, where 0 means that nothing
        // about the room itself changed.
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<int>("room");
        const int last = int(RoomChange::last), reads = int(RoomChange::reads), members = int(RoomChange::members),
                  title = int(RoomChange::title), events = int(RoomChange::events);
        // A new numbered message affects the last line and the read state together, so both flags
        // are expected.
        QTest::newRow("new message") << "new" << QStringList{"m2"} << QStringList{} << QStringList{} << (last | reads);
        QTest::newRow("a message again") << "again" << QStringList{} << QStringList{} << QStringList{} << 0;
        // A deleted message keeps its place in the room, which is why m1 is listed as changed and
        // not as removed. It holds the room's last sequence, so the last line changes too.
        QTest::newRow("deleted") << "delete" << QStringList{} << QStringList{"m1"} << QStringList{} << last;
        QTest::newRow("read mark") << "read" << QStringList{} << QStringList{} << QStringList{} << reads;
        QTest::newRow("read mark backwards") << "read back" << QStringList{} << QStringList{} << QStringList{} << 0;
        QTest::newRow("member joins") << "member" << QStringList{} << QStringList{} << QStringList{}
                                      << (members | reads | events);
        QTest::newRow("new title") << "title" << QStringList{} << QStringList{} << QStringList{} << (title | events);
        // The own message waits under "out:c1" until the service's copy arrives with the same
        // clientId. The copy takes its place under the id m9: one removed and one added, not two
        // bubbles.
        QTest::newRow("service copy of an own message")
            << "delivered" << QStringList{"m9"} << QStringList{} << QStringList{"out:c1"} << (last | reads);
        // The same exchange of ids, but settleOutgoing() is given no sequence number, so neither
        // the last line nor the reads are expected to change.
        QTest::newRow("acknowledged") << "acknowledged" << QStringList{"m9"} << QStringList{} << QStringList{"out:c1"} << 0;
        QTest::newRow("failed") << "failed" << QStringList{} << QStringList{"out:c1"} << QStringList{} << 0;
        QTest::newRow("same list entry") << "list" << QStringList{} << QStringList{} << QStringList{} << 0;
        QTest::newRow("same state") << "state" << QStringList{} << QStringList{} << QStringList{} << 0;
    }
    void stepsSayWhatTheyChanged()
    {
        QFETCH(QString, step);
        QFETCH(QStringList, added);
        QFETCH(QStringList, changed);
        QFETCH(QStringList, removed);
        QFETCH(int, room);
        ChatRoom group("r", true, "g");
        RoomData &data = group._data();
        // The state, the message and the list entry agree on lastSeq 1 and on the read marks. That
        // agreement is what lets "again", "list" and "state" repeat them later and expect an empty
        // delta.
        const QJsonObject state{{"members", QJsonArray{QJsonObject{{"userId", "u1"}, {"readSeq", 1}},
                                                      QJsonObject{{"userId", "u2"}, {"readSeq", 0}}}},
                                {"users", QJsonObject{{"u1", QJsonObject{{"name", "하나"}}}}},
                                {"lastSeq", 1}, {"owner", "u1"}};
        roomModel::applyState(data, state);
        roomModel::apply(data, wire(text("first", 1), "u1", 1000, "m1"));
        const QJsonObject entry{{"title", "모임"}, {"lastSeq", 1}, {"preview", "first"}, {"lastMs", 1000}};
        roomModel::applyListEntry(data, entry);
        // The message is given no id. addOutgoing() files it under "out:" plus the clientId found
        // in extra, here "out:c1", and the later steps address it by that id.
        ChatMessage mine;
        mine.senderId = "u1";
        mine.t = "text";
        mine.body = "mine";
        mine.extra = {{"clientId", "c1"}};
        mine.time = QDateTime::fromMSecsSinceEpoch(3000, Qt::UTC);
        roomModel::addOutgoing(data, mine);

        // Starts empty, and the deltas of the set-up above are dropped, so the checks see the
        // chosen step alone. A new data row needs a branch of its own here.
        RoomDelta delta;
        if (step == "new") {
            delta = roomModel::apply(data, wire(text("second", 2), "u2", 2000, "m2"));
        } else if (step == "again") {
            delta = roomModel::apply(data, wire(text("first", 1), "u1", 1000, "m1"));
        } else if (step == "delete") {
            delta = roomModel::apply(data, wire(json({{"t", "text"}, {"seq", 1}, {"deleted", true}}), "u1", 1000, "m1"));
        } else if (step == "read" || step == "read back") {
            // The state left u2 at 0. Sequence 1 moves the mark and reports reads; sequence 0
            // doesn't get past it and reports nothing.
            delta = roomModel::apply(data, wire(json({{"t", "read"}, {"user", "u2"}, {"seq", step == "read" ? 1 : 0}})));
        } else if (step == "member") {
            delta = roomModel::apply(data, wire(json({{"t", "member"}, {"user", "u3"}, {"seq", 1}, {"name", "셋"}})));
        } else if (step == "title") {
            delta = roomModel::apply(data, wire(json({{"t", "title"}, {"title", "새 모임"}})));
        } else if (step == "delivered") {
            // The clientId ties this copy to the waiting message. Sequence 2 is above the room's
            // 1, so the last line moves along with it.
            delta = roomModel::apply(data, wire(json({{"t", "text"}, {"seq", 2}, {"body", "mine"}, {"clientId", "c1"}}),
                                                "u1", 3000, "m9"));
        } else if (step == "acknowledged") {
            delta = roomModel::settleOutgoing(data, "out:c1", "m9", QDateTime::fromMSecsSinceEpoch(3000, Qt::UTC));
        } else if (step == "failed") {
            delta = roomModel::setDelivery(data, "out:c1", ChatMessage::Delivery::failed);
        } else if (step == "list") {
            delta = roomModel::applyListEntry(data, entry);
        } else if (step == "state") {
            delta = roomModel::applyState(data, state);
        }
        QCOMPARE(delta.added, added);
        QCOMPARE(delta.changed, changed);
        QCOMPARE(delta.removed, removed);
        QCOMPARE(int(delta.room), room);
        // Compares the delta with the room itself: an id reported as added must be found there,
        // and one reported as removed must be gone.
        for (const QString &id : std::as_const(added))
            QVERIFY(group.message(id));
        for (const QString &id : std::as_const(removed))
            QVERIFY(!group.message(id));
    }

    // Unread counts are derived from the members' read marks. With marks at 0 and messages 1 and 2
    // from u1, message 1 is unread by u2 and u3, and u2 has 2 - 0 = 2 unread. Once u2 has read up
    // to 1, both numbers drop to 1.
    void readsAndUnreadCounts()
    {
        ChatRoom room("r", true, "g");
        RoomData &data = room._data();
        // The member list holds two bad entries, a string and an object without userId. Both are
        // skipped without losing the three good ones.
        roomModel::applyState(data, QJsonObject{{"members", QJsonArray{QJsonObject{{"userId", "u1"}, {"readSeq", 0}},
                                                                     QJsonObject{{"userId", "u2"}, {"readSeq", 0}},
                                                                     QJsonObject{{"userId", "u3"}, {"readSeq", 0}},
                                                                     "garbage", QJsonObject{{"readSeq", 4}}}},
                                                {"lastSeq", 0}, {"owner", "u1"}});
        QCOMPARE(room.memberCount(), 3);
        roomModel::apply(data, wire(text("hi", 1), "u1"));
        roomModel::apply(data, wire(text("there", 2), "u1"));
        // A copy, asked again after the marks move. It gives 2 and then 1 although the copy itself
        // is unchanged, as the count comes from the room's marks.
        const ChatMessage first = room.messages().first();
        QCOMPARE(room.unreadCount(first), 2); // the sender is never counted
        QCOMPARE(room.unreadFor("u2"), 2);
        // Someone without a read mark has nothing unread, rather than everything up to lastSeq.
        QCOMPARE(room.unreadFor("nobody"), 0);
        roomModel::apply(data, wire(json({{"t", "read"}, {"user", "u2"}, {"seq", 1}})));
        QCOMPARE(room.unreadCount(first), 1);
        QCOMPARE(room.unreadFor("u2"), 1);
        roomModel::apply(data, wire(json({{"t", "read"}, {"user", "u2"}, {"seq", 0}}))); // never backwards
        QCOMPARE(room.unreadFor("u2"), 1);
        // Puts the mark at 10 while lastSeq is 2. The difference would be -8, so the count has to
        // stop at 0.
        roomModel::advanceRead(data, "u3", 10);
        QCOMPARE(room.unreadFor("u3"), 0); // read beyond the last sequence
        ChatMessage unnumbered = first;
        // A sequence of 0 marks a message without a number. It can't be compared with read marks,
        // so it counts as unread by nobody.
        unnumbered.seq = 0;
        QCOMPARE(room.unreadCount(unnumbered), 0);
    }

    // One room goes through all the steps, and later checks build on earlier ones: u4 joins before
    // becoming owner, and the card made when u2 joins is still needed after u2 leaves.
    void membersCardsLeavingTitleAndOwner()
    {
        ChatRoom room("r", true, "g");
        RoomData &data = room._data();
        // The read mark arrives before the join. The join then says 1, and the mark must stay at
        // 5, as marks don't go back.
        roomModel::advanceRead(data, "u2", 5);
        roomModel::apply(data, wire(json({{"t", "member"}, {"user", "u2"}, {"seq", 1}, {"name", "둘"}})));
        QCOMPARE(room.reads().value("u2"), 5); // kept
        QCOMPARE(room.people().value("u2").name, QStringLiteral("둘"));
        // The join brought a name but no colour, so this is the colour a card gets by default.
        QCOMPARE(room.people().value("u2").bubble, QStringLiteral("#2F6BD8"));
        roomModel::apply(data, wire(json({{"t", "member"}, {"user", "u4"}})));
        // A join without seq starts at 0. The fallback of -1 tells a stored 0 from a missing mark.
        QCOMPARE(room.reads().value("u4", -1), 0);
        // Leaving takes the read mark away, so the member no longer holds up unread counts. The
        // card remains because older messages still need a name to show.
        roomModel::apply(data, wire(json({{"t", "left"}, {"user", "u2"}})));
        QVERIFY(!room.reads().contains("u2"));
        ChatMessage fromTwo;
        fromTwo.senderId = "u2";
        fromTwo.senderName = "two";
        QCOMPARE(room.sender(fromTwo).name, QStringLiteral("둘")); // the card stays
        fromTwo.senderId = "u9";
        // u9 has no card, so the name carried by the message is used. For u2 the card won over
        // "two".
        QCOMPARE(room.sender(fromTwo).name, QStringLiteral("two"));
        roomModel::apply(data, wire(json({{"t", "title"}, {"title", "새 방"}})));
        // An event without its value leaves the title as it was; the owner event below follows the
        // same rule.
        roomModel::apply(data, wire(json({{"t", "title"}})));
        QCOMPARE(room.title(), QStringLiteral("새 방"));
        roomModel::apply(data, wire(json({{"t", "owner"}, {"user", "u4"}})));
        roomModel::apply(data, wire(json({{"t", "owner"}})));
        QCOMPARE(room.owner(), QStringLiteral("u4"));
    }

    // The second delivery has the id of the first, yet it is not dropped as a repeat: its deleted
    // flag updates the message in place. The type is still "image", but isImage() turns false so
    // that no picture is shown for it.
    void deletionUpdatesTheBubbleAndThePreview()
    {
        ChatRoom room("r", false, "u2");
        RoomData &data = room._data();
        roomModel::apply(data, wire(json({{"t", "image"}, {"id", "abc"}, {"day", "20261215"}, {"w", "4"}, {"h", "3"}, {"seq", 1}}),
                                    "u1", 1000, "img"));
        QCOMPARE(room.preview(), QStringLiteral("사진"));
        QVERIFY(room.messages().first().isImage());
        QCOMPARE(room.messages().first().extraText("w"), QStringLiteral("4"));
        roomModel::apply(data, wire(json({{"t", "image"}, {"id", "abc"}, {"day", "20261215"}, {"seq", 1}, {"deleted", true}}),
                                    "u1", 1000, "img"));
        QCOMPARE(room.messages().size(), 1);
        QVERIFY(room.messages().first().deleted);
        QVERIFY(!room.messages().first().isImage());
        QCOMPARE(room.preview(), QStringLiteral("삭제된 메시지입니다"));
    }

    // The room holds sequence 5 and the preview "held". Sequence 7 replaces both, sequence 3
    // neither. Missing keys and values of the wrong type count as absent. The title is taken over
    // in all four rows.
    void listEntriesNeverRollBack_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<qint64>("lastSeq");
        QTest::addColumn<QString>("preview");
        QTest::newRow("newer") << QJsonObject{{"title", "T"}, {"lastSeq", 7}, {"preview", "new"}, {"lastMs", 9000}} << qint64(7) << "new";
        QTest::newRow("older") << QJsonObject{{"title", "T"}, {"lastSeq", 3}, {"preview", "old"}, {"lastMs", 1}} << qint64(5) << "held";
        QTest::newRow("missing keys") << QJsonObject{{"title", "T"}} << qint64(5) << "held";
        QTest::newRow("garbage values") << QJsonObject{{"title", "T"}, {"lastSeq", "many"}, {"preview", 3}} << qint64(5) << "held";
    }
    void listEntriesNeverRollBack()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(qint64, lastSeq);
        QFETCH(QString, preview);
        ChatRoom room("r", false, "u2");
        RoomData &data = room._data();
        // Set directly, without messages, so the outcome depends on the held number and the entry
        // alone.
        data.lastSeq = 5;
        data.preview = "held";
        roomModel::applyListEntry(data, entry);
        QCOMPARE(room.title(), QStringLiteral("T"));
        QCOMPARE(room.lastSeq(), lastSeq);
        QCOMPARE(room.preview(), preview);
    }

    // The id is what messages are told apart by, so an entry without one gives no message. An
    // unreadable time is no reason to drop an entry: it still gets a valid time, which sorting
    // needs.
    void historyEntriesWithoutAnIdAreSkipped()
    {
        QVERIFY(!WireMessage::fromJson(QJsonObject{{"content", "{}"}}));
        const auto parsed = WireMessage::fromJson(QJsonObject{{"message_id", "m"}, {"create_time", "not a time"}});
        QVERIFY(parsed);
        QVERIFY(parsed->createTime.isValid());
    }

    // A body is passed for each type, which shows that only text uses it. The file line takes its
    // name from extra instead.
    void previewLines_data()
    {
        QTest::addColumn<QString>("t");
        QTest::addColumn<QString>("preview");
        QTest::newRow("text") << "text" << "본문";
        QTest::newRow("image") << "image" << "사진";
        QTest::newRow("sticker") << "sticker" << "이모티콘";
        QTest::newRow("emoticon") << "emoticon" << "이모티콘";
        QTest::newRow("file") << "file" << "파일: a.pdf";
    }
    void previewLines()
    {
        QFETCH(QString, t);
        QFETCH(QString, preview);
        QCOMPARE(content::previewLine(t, "본문", QJsonObject{{"name", "a.pdf"}}, false), preview);
        // The deleted flag goes before the type and needs nothing from extra.
        QCOMPARE(content::previewLine(t, "본문", {}, true), QStringLiteral("삭제된 메시지입니다"));
    }

    // The address is the base, "media", the day and the id. Photos end in .jpg, with _t before it
    // for the small one, and files in .dat. Emoticons have an extra folder "k" and bring their own
    // ending.
    void mediaUrls_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("t");
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<bool>("thumb");
        QTest::addColumn<QString>("url");
        const QJsonObject photo{{"id", "a1"}, {"day", "20261215"}};
        QTest::newRow("photo") << "https://chat.example" << "image" << photo << false
                               << "https://chat.example/media/20261215/a1.jpg";
        QTest::newRow("small photo") << "http://127.0.0.1:7350" << "image" << photo << true
                                     << "http://127.0.0.1:7350/media/20261215/a1_t.jpg";
        QTest::newRow("file") << "https://chat.example" << "file" << photo << false
                              << "https://chat.example/media/20261215/a1.dat";
        QTest::newRow("emoticon") << "https://chat.example" << "emoticon"
                                  << QJsonObject{{"id", "k9"}, {"day", "20261215"}, {"ext", "webp"}} << false
                                  << "https://chat.example/media/k/20261215/k9.webp";
        // Keys from another user's message stay single path segments.
        QTest::newRow("hostile") << "https://chat.example" << "image"
                                 << QJsonObject{{"id", "../../v2/account?x"}, {"day", "a/b"}} << false
                                 << "https://chat.example/media/a%2Fb/%2E%2E%2F%2E%2E%2Fv2%2Faccount%3Fx.jpg";
    }
    void mediaUrls()
    {
        QFETCH(QString, base);
        QFETCH(QString, t);
        QFETCH(QJsonObject, extra);
        QFETCH(bool, thumb);
        QFETCH(QString, url);
        ChatSettings settings;
        settings.baseUrl = base;
        ChatService chat(settings);
        ChatMessage message;
        message.t = t;
        message.extra = extra;
        // Day and id are encoded one by one before being joined. A slash becomes %2F and dots
        // become %2E, since plain ".." would be resolved as a step up the path; "?" becomes %3F so
        // that it starts no query.
        QCOMPARE(chat.mediaUrl(message, thumb), url);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included below
// because a class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestRoomModel)
#include "tst_room_model.moc"

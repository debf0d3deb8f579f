// The chat client with two or three signed-up users in one process against a real quillo-server:
// friends and presence, a direct room, every kind of send, read marks, deletion, groups,
// account deletion and a server killed mid-session.

#include "ChatFixture.h"

#include "diagnostics/Diagnostics.h"
#include "diagnostics/Failures.h"
#include "service/ServerError.h"
#include "service/chat/ChatConnection.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

#include <QBuffer>
#include <QDateTime>
#include <QImage>

using namespace quillo;
using namespace quillo::service;
using namespace quillo::test;

namespace {

// Turns a caught failure into text that QCOMPARE can match: the code for a ServerError, the
// message for a StateError, what() for the rest. A null pointer gives a fixed text, so a call that
// wrongly succeeded shows up as a readable mismatch. Handlers are tried in order, so the specific
// types must stand before std::exception.
QString failureText(std::exception_ptr failure)
{
    if (!failure)
        return QStringLiteral("(no failure)");
    try {
        std::rethrow_exception(failure);
    } catch (const ServerError &error) {
        return error.code();
    } catch (const diagnostics::StateError &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

// Fetches a URL while blocking the caller: a local event loop runs until the reply finishes or ten
// seconds pass. Failure comes back as the bytes "(failed)", so the caller's comparison fails and
// shows why.
QByteArray download(const QString &url)
{
    QNetworkAccessManager network;
    // Declared after the manager so that it is destroyed first. The manager is the reply's parent
    // and would otherwise delete it before the unique_ptr does.
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(url))));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // A reply that timed out still reports NoError, so isFinished() has to be checked as well to
    // tell it from a success.
    return reply->isFinished() && reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray("(failed)");
}

QByteArray jpegBytes(int width, int height, Qt::GlobalColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

// Always 40 by 40, the size the callers pass to sendEmoticon along with these bytes.
QByteArray pngBytes(Qt::GlobalColor color)
{
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The room of `chat` with that id once it holds at least `count` messages.
bool roomHas(ChatService &chat, const QString &roomId, int count)
{
    // Looks the room up again on every poll, so a room the service does not know yet counts as not
    // ready. The count is a lower bound, so callers that need an exact number compare it
    // themselves afterwards.
    return waitUntil([&] {
        const ChatRoom room = chat.room(roomId);
        return room && room.messages().size() >= count;
    });
}

// A list model's rows kept from the service's signals alone, one message id per row: where the
// room's changes say they are, checked against the room as each one arrives.
struct Mirror {
    QStringList ids;
    // One line for each signal that did not fit the mirror or the room. Collected instead of
    // failing at once, because QVERIFY inside a handler would only return from that handler.
    QStringList faults;

    // The handlers capture this, so a Mirror must stay at one address while chat can still emit.
    // Rooms that exist already send no roomAdded to it, so the caller has to fill ids for those.
    Mirror(ChatService &chat, const QString &roomId)
    {
        const auto ours = [roomId](const ChatRoom &room) { return room.id() == roomId; };
        // Replaces the whole list, since a room can arrive with history already loaded.
        QObject::connect(&chat, &ChatService::roomAdded, &chat, [this, ours](const ChatRoom &room) {
            if (ours(room))
                ids = idsOf(room);
        });
        QObject::connect(&chat, &ChatService::messagesAdded, &chat, [this, ours](const ChatRoom &room, int first, int count) {
            if (!ours(room))
                return;
            // An insert may start at the end but not beyond it, and the room must already hold the
            // new messages. With 4 rows, first 4 and count 1 fit a room of 5 messages; first 5
            // would be a fault.
            if (first < 0 || first > ids.size() || first + count > room.messages().size())
                faults << QStringLiteral("added %1+%2 of %3").arg(first).arg(count).arg(ids.size());
            // Stops at the room's end and clamps the insert position to the list's end, so a range
            // that is too far along is left as a recorded fault and does not index past either
            // list.
            for (int i = 0; i < count && first + i < room.messages().size(); ++i)
                ids.insert(std::min<qsizetype>(first + i, ids.size()), room.messages().at(first + i).id);
        });
        QObject::connect(&chat, &ChatService::messageChanged, &chat, [this, ours](const ChatRoom &room, int index) {
            // A change must point at a row that exists and carries the same id in both lists. The
            // size test comes first so that ids.at() stays in range.
            if (ours(room) && (index >= ids.size() || ids.at(index) != room.messages().at(index).id))
                faults << QStringLiteral("changed %1").arg(index);
        });
        QObject::connect(&chat, &ChatService::messageRemoved, &chat, [this, ours](const ChatRoom &room, const QString &id) {
            if (!ours(room))
                return;
            // The id must have had a row here, and the room must have dropped the message before
            // the signal is sent.
            if (!ids.removeOne(id) || room.message(id))
                faults << QStringLiteral("removed ") + id;
        });
    }

    static QStringList idsOf(const ChatRoom &room)
    {
        QStringList out;
        for (const ChatMessage &message : room.messages())
            out << message.id;
        return out;
    }
};

} // namespace

// Qt Test runs the private slots in declaration order on one object, so the users, their
// friendships and the rooms carry over from one function to the next. Moving a function can change
// what it starts from.
class TestChatRooms : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure in initTestCase keeps the test functions from running, so none of them has to
        // check that the server is up.
        QVERIFY2(_server.start(), _server.output().constData());
        ServerStatus::reset();
        ServerStatus::instance().setBaseUrl(baseOf(_server));
        _a = startUser(_server, "ahn");
        _b = startUser(_server, "baek");
        _c = startUser(_server, "cho");
    }

    void cleanupTestCase()
    {
        // A user whose start was never reached has no chat, hence the null check.
        for (ChatUser *user : {&_a, &_b, &_c})
            if (user->chat)
                runTask(user->chat->close());
    }

    // Runs before each test function and each data row. The checks that read the diagnostics
    // entries rely on seeing only those of their own run.
    void init() { diagnostics::Diagnostics::reset(); }

    void friendRequestAcceptAndRefusals()
    {
        // Attached before the request goes out, so the alert cannot arrive unseen.
        QSignalSpy alerts(_b.chat.get(), &ChatService::alerts);
        // Padding and capitals in the typed name must still find the same user.
        const Person found = runTask(_a.chat->addFriend("  " + _b.name().toUpper() + " "));
        QCOMPARE(found.id, _b.id());
        QCOMPARE(_a.chat->friendState(_b.id()), std::optional(FriendState::requested));
        QVERIFY(waitUntil([&] { return _b.chat->friendState(_a.id()) == FriendState::received; }));
        QVERIFY(waitUntil([&] { return alerts.count() >= 1; }));
        QCOMPARE(alerts.first().first().value<ChatAlert>().kind, AlertKind::friendRequest);
        QVERIFY(alerts.first().first().value<ChatAlert>().room.isNull());

        runTask(_b.chat->acceptFriend(_a.id()));
        QCOMPARE(_b.chat->friendState(_a.id()), std::optional(FriendState::friend_));
        // The accept notification reloads the other side's list.
        QVERIFY(waitUntil([&] { return _a.chat->friendState(_b.id()) == FriendState::friend_; }));
        // Both are online, which the status follow tells each of them.
        QVERIFY(waitUntil([&] { return _a.chat->isOnline(_b.id()) && _b.chat->isOnline(_a.id()); }));

        QCOMPARE(failureText(failureOf(_a.chat->addFriend(_a.name()))), QStringLiteral("SELF_FRIEND"));
        QCOMPARE(failureText(failureOf(_a.chat->addFriend("nobody_" + _a.name()))), QStringLiteral("USER_NOT_FOUND"));
        // Together with the steps above this leaves all three users friends with each other, which
        // later functions build on.
        befriend(_a, _c);
        befriend(_b, _c);
    }

    void blockUnblockAndRemove()
    {
        // A user of its own, so that blocking does not disturb the friendships of the shared
        // three.
        ChatUser d = startUser(_server, "doh");
        befriend(_a, d);
        runTask(_a.chat->blockUser(d.id()));
        // Blocking ends the friendship: the person has no friend state any more and is listed
        // under blocked() instead.
        QVERIFY(!_a.chat->friendState(d.id()));
        QCOMPARE(_a.chat->blocked().size(), 1);
        QCOMPARE(_a.chat->blocked().first().id, d.id());
        // A blocked user cannot open a direct room with the one who blocked.
        QVERIFY(failureOf(d.chat->openDirect(_a.id())));
        runTask(_a.chat->unblockUser(d.id()));
        QVERIFY(_a.chat->blocked().isEmpty());
        // Unblocking does not bring the friendship back, so adding the same person starts again
        // from a request.
        runTask(_a.chat->addFriend(d.name()));
        QCOMPARE(_a.chat->friendState(d.id()), std::optional(FriendState::requested));
        runTask(_a.chat->removeFriend(d.id())); // cancelling a sent request
        QVERIFY(!_a.chat->friendState(d.id()));
        runTask(d.chat->close());
    }

    void presenceFollowsSocketsAndKeepsThePlaceholderUntilTheFollow()
    {
        ChatUser e = startUser(_server, "eun");
        befriend(_a, e);
        QVERIFY(waitUntil([&] { return _a.chat->isOnline(e.id()); }));
        // A second sign-in of A sees e online from the list before any presence answer.
        ChatService second(chatSettings(_server));
        QSet<QString> first;
        bool seen = false;
        // Connected before start() so the very first update is caught. std::exchange returns the
        // old flag, so only that first call stores the presence; later updates, which may carry
        // real sessions, leave it alone.
        connect(&second, &ChatService::friendUpdates, this, [&] {
            if (!std::exchange(seen, true))
                first = second.presence(e.id());
        });
        runTask(second.start(_a.session));
        QCOMPARE(first, QSet<QString>{"?"});
        // The follow answer replaces the stand-in "?" session with the real one.
        QVERIFY(waitUntil([&] { return !second.presence(e.id()).contains("?") && second.isOnline(e.id()); }));
        // Closing e's only service must turn e offline for both of A's services, each of which
        // follows presence by itself.
        runTask(e.chat->close());
        QVERIFY(waitUntil([&] { return !_a.chat->isOnline(e.id()) && !second.isOnline(e.id()); }));
        runTask(second.close());
    }

    void friendListPagesPastOneHundred()
    {
        const Session host = signedUpUser(_server, uniqueName("many"), testPassword);
        // The requests are posted straight to the REST endpoint from device accounts, so the 105
        // askers need no chat service of their own.
        NakamaClient client(baseOf(_server), _server.serverKey());
        for (int i = 0; i < 105; ++i) {
            const Session asker = deviceUser(_server, uniqueName("fan") + QString::number(i));
            QUrlQuery ids;
            ids.addQueryItem("ids", host.userId);
            runTask(client.call("POST", "/v2/friend", ids, asker.token, std::nullopt, 10000));
        }
        // Started only after all requests are in, so the first load already has to go past one
        // page of 100.
        ChatUser user = startUser(_server, host, chatSettings(_server));
        QCOMPARE(user.chat->friends().size(), 105);
        // Attached after the start, so it counts the reload alone: one update for the whole list,
        // not one per page.
        QSignalSpy updates(user.chat.get(), &ChatService::friendUpdates);
        runTask(user.chat->loadFriends());
        QCOMPARE(updates.count(), 1);
        // Still 105 and not 210, so a reload replaces the list instead of adding to it.
        QCOMPARE(user.chat->friends().size(), 105);
        // Comparing each neighbouring pair, 104 of them for 105 friends, shows that the whole list
        // is sorted by name across the page border.
        for (int i = 1; i < user.chat->friends().size(); ++i)
            QVERIFY(user.chat->friends().at(i - 1).person.name <= user.chat->friends().at(i).person.name);
        runTask(user.chat->close());
    }

    void directRoomCarriesEveryKindOfMessage()
    {
        const ChatRoom room = runTask(_a.chat->openDirect(_b.id()));
        QVERIFY(!room.isGroup());
        QCOMPARE(room.target(), _b.id());
        _roomId = room.id();
        // The other side learns of the room from the service with its first message, which
        // alerts once, with the room.
        QSignalSpy first(_b.chat.get(), &ChatService::alerts);
        // The spaces are part of the test: the body must arrive with them, unlike group titles,
        // which are trimmed.
        runTask(_a.chat->send(room, "  안녕하세요 "));
        QVERIFY(roomHas(*_b.chat, _roomId, 1));
        QVERIFY(waitUntil([&] { return first.count() >= 1; }));
        QCOMPARE(first.first().first().value<ChatAlert>().room, _b.chat->room(_roomId));
        // A second spy that starts after the first message. The first spy ends at 6 alerts and
        // this one at 5, which shows that no message alerted twice.
        QSignalSpy alerts(_b.chat.get(), &ChatService::alerts);
        runTask(_a.chat->sendSticker(room, "s1_03"));
        const QByteArray picture = pngBytes(Qt::red);
        runTask(_a.chat->sendEmoticon(room, picture, "png", 40, 40));
        runTask(_a.chat->sendEmoticon(room, picture, "png", 40, 40)); // known bytes: not uploaded again
        // Picture and thumbnail differ in size and so in bytes, so the downloads below can tell
        // which of the two a URL served.
        const QByteArray full = jpegBytes(640, 480, Qt::blue);
        const QByteArray thumb = jpegBytes(160, 120, Qt::blue);
        runTask(_a.chat->sendImage(room, full, thumb, 640, 480));
        QTemporaryFile file;
        QVERIFY(file.open());
        // 307200 bytes of q and the three UTF-8 bytes of the last character, 307203 in all. The
        // distinct tail makes a cut-off end visible.
        const QByteArray fileBytes = QByteArray(300 * 1024, 'q') + "끝";
        file.write(fileBytes);
        // The file is sent by its name, so buffered bytes have to reach the disk first.
        file.flush();
        QList<double> progress;
        runTask(_a.chat->sendFilePath(room, file.fileName(), [&](double part) { progress << part; }));
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), 1.0);

        QVERIFY(roomHas(*_b.chat, _roomId, 6));
        const ChatRoom theirs = _b.chat->room(_roomId);
        const QList<ChatMessage> messages = theirs.messages();
        // roomHas only promised at least 6; this rules out extra messages.
        QCOMPARE(messages.size(), 6);
        const QStringList types{"text", "sticker", "emoticon", "emoticon", "image", "file"};
        for (int i = 0; i < messages.size(); ++i) {
            QCOMPARE(messages[i].t, types[i]);
            // Numbers start at 1 in a new room, so index 0 has seq 1 and index 5 has seq 6. This
            // holds only while no earlier function has written to the room of A and B.
            QCOMPARE(messages[i].seq, qint64(i + 1));
            QCOMPARE(messages[i].senderId, _a.id());
        }
        QCOMPARE(messages[0].body, QStringLiteral("  안녕하세요 "));
        QCOMPARE(messages[1].extraText("id"), QStringLiteral("s1_03"));
        // Equal bytes give equal ids, which is how the second send can refer to the first upload.
        QCOMPARE(messages[2].extraText("id"), messages[3].extraText("id"));
        QCOMPARE(theirs.lastSeq(), 6);
        QCOMPARE(theirs.preview(), QStringLiteral("파일: ") + QFileInfo(file.fileName()).fileName());
        QCOMPARE(theirs.unreadFor(_b.id()), 6);
        // One person has yet to read it, B. The sender is not counted.
        QCOMPARE(theirs.unreadCount(messages[0]), 1);
        QCOMPARE(alerts.count(), 5); // the live ones, each with the room
        QCOMPARE(first.count(), 6);  // the first message once
        QCOMPARE(alerts.last().first().value<ChatAlert>().room, theirs);

        // Media come back from the URLs the reader builds.
        QCOMPARE(download(_b.chat->mediaUrl(messages[2])), picture);
        // The second argument asks for the thumbnail instead of the full picture.
        QCOMPARE(download(_b.chat->mediaUrl(messages[4], true)), thumb);
        QCOMPARE(download(_b.chat->mediaUrl(messages[4])), full);
        QCOMPARE(download(_b.chat->mediaUrl(messages[5])), fileBytes);

        // Reading on one side lowers the other side's counts.
        runTask(_b.chat->markRead(theirs));
        QCOMPARE(theirs.unreadFor(_b.id()), 0);
        const ChatRoom mine = _a.chat->room(_roomId);
        // B's own count is right as soon as markRead ends, but A learns of it through the server
        // and has to be waited for.
        QVERIFY(waitUntil([&] { return mine.unreadCount(mine.messages().first()) == 0; }));
        QCOMPARE(mine.unreadFor(_a.id()), 0);
    }

    // What the service announces replays onto a list model: messages added at their places, the
    // local copy of an own message replaced by the stored one, a deletion in place, read marks.
    void changesReplayOntoAModel()
    {
        // New users, so the room starts empty and the row numbers below are fixed.
        ChatUser writer = startUser(_server, "mirw");
        ChatUser reader = startUser(_server, "mirr");
        befriend(writer, reader);
        const ChatRoom room = runTask(writer.chat->openDirect(reader.id()));
        Mirror sent(*writer.chat, room.id());
        // The room was opened before the mirror was attached, so its rows are copied by hand. The
        // reader's mirror starts empty and is filled by roomAdded.
        sent.ids = Mirror::idsOf(room);
        Mirror received(*reader.chat, room.id());
        // The first message brings the room to the reader with its history; the rest come live.
        runTask(writer.chat->send(room, QStringLiteral("말 1")));
        QVERIFY(waitUntil([&] { return received.ids.size() == 1; })); // announced, loaded
        QSignalSpy changes(reader.chat.get(), &ChatService::roomChanged);
        for (int i = 2; i <= 5; ++i)
            runTask(writer.chat->send(room, QStringLiteral("말 %1").arg(i)));
        QVERIFY(roomHas(*reader.chat, room.id(), 5));
        const ChatRoom theirs = reader.chat->room(room.id());
        QVERIFY(waitUntil([&] { return received.ids == Mirror::idsOf(theirs); }));
        QVERIFY(!changes.isEmpty());
        // Tested as a flag, since other changes may be reported in the same signal.
        QVERIFY(changes.last().at(1).value<RoomChanges>() & RoomChange::last);

        runTask(writer.chat->deleteForEveryone(room, room.messages().at(2)));
        QVERIFY(waitUntil([&] { return theirs.messages().at(2).deleted; }));
        // Cleared so that first() below is what markRead caused. That one is compared whole:
        // reading must report reads and nothing else.
        changes.clear();
        runTask(reader.chat->markRead(theirs));
        QVERIFY(!changes.isEmpty());
        QCOMPARE(changes.first().at(1).value<RoomChanges>(), RoomChanges(RoomChange::reads));
        QVERIFY(waitUntil([&] { return room.unreadCount(room.messages().last()) == 0; }));

        QVERIFY2(sent.faults.isEmpty(), qPrintable(sent.faults.join(", ")));
        QVERIFY2(received.faults.isEmpty(), qPrintable(received.faults.join(", ")));
        // The writer's rows also went through the swap of local copies for stored messages, so
        // equal ids show that no copy was left behind or doubled.
        QCOMPARE(sent.ids, Mirror::idsOf(room));
        QCOMPARE(received.ids, Mirror::idsOf(theirs));
        runTask(writer.chat->close());
        runTask(reader.chat->close());
    }

    void deletionForEveryone()
    {
        const ChatRoom mine = direct();
        const ChatRoom theirs = _b.chat->room(_roomId);
        // Counts are taken relative to this, because the room may hold messages from earlier
        // functions.
        const int before = int(theirs.messages().size());
        runTask(_a.chat->send(mine, "지울 메시지"));
        QVERIFY(roomHas(*_b.chat, _roomId, before + 1));
        const ChatMessage last = theirs.messages().last();
        // B did not write the message, so the service must refuse and leave it in place.
        QCOMPARE(failureText(failureOf(_b.chat->deleteForEveryone(theirs, last))),
                 QStringLiteral("내가 보낸 메시지만 모두에게서 삭제할 수 있습니다"));
        QVERIFY(roomHas(*_a.chat, _roomId, before + 1));
        runTask(_a.chat->deleteForEveryone(mine, mine.messages().last()));
        QVERIFY(waitUntil([&] { return theirs.message(last.id) && theirs.message(last.id)->deleted; }));
        // A deleted message keeps its row; only its content and the room's preview change.
        QCOMPARE(theirs.messages().size(), before + 1);
        QCOMPARE(theirs.preview(), QStringLiteral("삭제된 메시지입니다"));
        QVERIFY(!theirs.message(last.id)->isImage());
    }

    // A room joined while a partial room-list sync is out asks for the full list next; the
    // partial answer still on its way must not be taken for the full list and drop what it
    // leaves out.
    void joinDuringPartialSyncKeepsTheOtherRooms()
    {
        QVERIFY(direct());
        // Caught up, and past the millisecond of the last change: the partial answer is empty.
        runTask(_a.chat->syncRooms());
        QVERIFY(_a.chat->_since() > 0);
        // Waits for the clock to pass the sync mark by more than a millisecond, so that the last
        // change falls before what the next partial sync asks for.
        QVERIFY(waitUntil([&] { return QDateTime::currentMSecsSinceEpoch() > _a.chat->_since() + 1; }));
        // Not awaited here. A QCoro task runs at once up to its first suspension, so the request
        // is out with the old mark when the join starts on the next line.
        QCoro::Task<> partial = _a.chat->syncRooms();
        QCoro::Task<ChatRoom> join = _a.chat->_roomAfterJoin(_roomId);
        // Zero means that the next sync asks for the full list. The join has to set it before the
        // partial answer is handled, which is the overlap under test.
        QCOMPARE(_a.chat->_since(), 0);
        runTask(std::move(partial));
        QVERIFY(_a.chat->room(_roomId));
        QCOMPARE(runTask(std::move(join)).id(), _roomId);
        // The full sync started by the join has ended and set a new mark.
        QVERIFY(_a.chat->_since() > 0);
    }

    void fileSizeRule_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        // 30 * 1024 * 1024 = 31457280, and the limit itself is still accepted.
        QTest::newRow("30 MiB") << qint64(31457280) << true;
        QTest::newRow("one byte more") << qint64(31457281) << false;
    }
    void fileSizeRule()
    {
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        QTemporaryFile file;
        QVERIFY(file.open());
        // Sets the length without writing any content, as only the size matters here.
        QVERIFY(file.resize(size));
        diagnostics::Diagnostics::instance().setDebugEnabled(true);
        // Two minutes, because the accepted case really uploads 30 MiB.
        const auto failure = failureOf(_a.chat->sendFilePath(direct(), file.fileName()), 120000);
        if (accepted) {
            QVERIFY2(!failure, qPrintable(failureText(failure)));
        } else {
            QCOMPARE(failureText(failure), QStringLiteral("30MB 보다 큰 파일은 보낼 수 없습니다"));
            // Refused before any request.
            for (const auto &entry : diagnostics::Diagnostics::instance().entries())
                QVERIFY(entry.where != "RPC media_upload");
        }
    }

    void mediaKeepDaysAreTheServices()
    {
        // The days shown beside photos and files: the shared default until the room list says.
        QCOMPARE(ChatService(chatSettings(_server)).mediaKeepDays(), 5);
        // A second server with its own setting, so the shared one keeps the default.
        ServerProcess longer({QStringLiteral("--media-keep-days"), QStringLiteral("9")});
        QVERIFY2(longer.start(), longer.output().constData());
        ChatUser user = startUser(longer, "keep");
        QVERIFY(waitUntil([&] { return user.chat->mediaKeepDays() == 9; }));
        runTask(user.chat->close());
    }

    void groupsCreateRenameInviteKickAndLeave()
    {
        ensureFriends(_a, _b);
        ensureFriends(_a, _c);
        const ChatRoom group = runTask(_a.chat->createGroup("  우리 모임  ", {_b.id(), _c.id()}));
        QVERIFY(group.isGroup());
        QCOMPARE(group.title(), QStringLiteral("우리 모임"));
        QCOMPARE(group.owner(), _a.id());
        // The two invited friends and the creator.
        QCOMPARE(group.memberCount(), 3);
        QVERIFY(waitUntil([&] { return !_b.chat->room(group.id()).isNull() && !_c.chat->room(group.id()).isNull(); }));

        runTask(_a.chat->renameGroup(group, "  새 이름 "));
        QCOMPARE(group.title(), QStringLiteral("새 이름"));
        QVERIFY(waitUntil([&] { return _b.chat->room(group.id()).title() == "새 이름"; }));

        ChatUser f = startUser(_server, "fam");
        befriend(_a, f);
        runTask(_a.chat->inviteToGroup(group, {f.id()}));
        // The owner's handle is up to date once the call ends; the other members learn of it a
        // little later, hence the waits.
        QCOMPARE(group.memberCount(), 4);
        QVERIFY(waitUntil([&] { return !f.chat->room(group.id()).isNull(); }));
        runTask(_a.chat->kickFromGroup(group, f.id()));
        QCOMPARE(group.memberCount(), 3);
        QVERIFY(waitUntil([&] { return f.chat->room(group.id()).isNull(); }));
        runTask(f.chat->close());

        // Messages of the group reach the others; the owner leaves and hands the room over.
        runTask(_c.chat->send(_c.chat->room(group.id()), "모두 안녕"));
        QVERIFY(roomHas(*_b.chat, group.id(), 1));
        QSignalSpy aRemoved(_a.chat.get(), &ChatService::roomRemoved);
        runTask(_a.chat->leaveRoom(group));
        QVERIFY(_a.chat->room(group.id()).isNull());
        QCOMPARE(aRemoved.count(), 1);
        // The signal still hands over the room, although room() no longer finds it.
        QCOMPARE(aRemoved[0][0].value<ChatRoom>(), group);
        const ChatRoom theirs = _b.chat->room(group.id());
        // The owner may be empty for a moment during the handover, so the wait asks for a new and
        // non-empty one. Which member takes over is left open.
        QVERIFY(waitUntil([&] { return theirs.owner() != _a.id() && !theirs.owner().isEmpty(); }));
        QVERIFY(waitUntil([&] { return theirs.memberCount() == 2; }));
        QVERIFY(theirs.people().contains(_a.id())); // the card stays for old messages
    }

    void accountDeletion()
    {
        ChatUser h = startUser(_server, "han");
        // A wrong password must leave both the account and the service as they were.
        QCOMPARE(failureText(failureOf(h.chat->deleteAccount("wrong-pass-99"))), QStringLiteral("WRONG_PASSWORD"));
        QVERIFY(!h.chat->isClosed());
        QVERIFY(waitUntil([&] { return h.chat->isConnected(); }));
        runTask(h.chat->deleteAccount(testPassword));
        QVERIFY(h.chat->isClosed());
        // Gives a reconnect attempt time to start and be logged, so that its absence below means
        // something.
        spin(500);
        QVERIFY(diagnostics::Diagnostics::instance().entries().isEmpty()
                || !diagnostics::Diagnostics::instance().entries().first().where.startsWith("다시 연결"));
        QVERIFY(!runTask(_a.chat->findUser(h.name())));
    }

    void serverKilledMidSessionLosesNothing()
    {
        if (ServerProcess::onNakama())
            QSKIP("Nakama 3.15 keeps its sessions in memory: a restarted Nakama has signed everyone out");
        const ChatRoom mine = direct();
        const ChatRoom theirs = _b.chat->room(_roomId);
        const int before = theirs.messages().size();
        runTask(_a.chat->send(mine, "죽기 전"));
        QVERIFY(roomHas(*_b.chat, _roomId, before + 1));

        _server.kill();
        // Both clients must have noticed the loss first; otherwise the send could still go out on
        // the old connection.
        QVERIFY(waitUntil([&] { return !_a.chat->isConnected() && !_b.chat->isConnected(); }));
        // A send started while the server is down waits for the connection to come back.
        bool sent = false;
        std::exception_ptr failure;
        // The coroutine uses the captures stored in this lambda object, so the lambda needs a name
        // and must live until the task has ended.
        auto sending = [&]() -> QCoro::Task<> {
            try {
                co_await _a.chat->send(_a.chat->room(_roomId), "살아난 뒤");
                sent = true;
            } catch (...) {
                failure = std::current_exception();
            }
        };
        // Kept in a variable and not run to its end, because the server has to be restarted while
        // the send is waiting.
        auto running = sending();
        spin(300);
        QVERIFY(_server.restart());
        // Either outcome ends the wait. The longer limit leaves room for the restart and the
        // reconnect.
        QVERIFY(waitUntil([&] { return sent || failure; }, 20000));
        QVERIFY2(sent, qPrintable(failureText(failure)));
        QVERIFY(waitUntil([&] { return _a.chat->isConnected() && _b.chat->isConnected(); }));
        QVERIFY(roomHas(*_b.chat, _roomId, before + 2));
        // Time for a repeated message to turn up before the exact count is taken.
        spin(500);
        // Rejoined with a full sync: every message once, in order.
        const QList<ChatMessage> messages = theirs.messages();
        QCOMPARE(messages.size(), before + 2);
        QSet<QString> ids;
        for (int i = 0; i < messages.size(); ++i) {
            ids.insert(messages[i].id);
            if (i > 0)
                QVERIFY(messages[i - 1].seq < messages[i].seq);
        }
        // As many distinct ids as messages means none came twice, and the strictly rising seq
        // shows the order.
        QCOMPARE(ids.size(), messages.size());
        QCOMPARE(messages.last().body, QStringLiteral("살아난 뒤"));
        QVERIFY(_b.chat->_connection().joined.contains(_roomId));
    }

    void sendFailsWhenTheServerStaysDown()
    {
        ChatSettings settings = chatSettings(_server);
        // Shortens the wait for a connection to 800 ms, so the send gives up soon while the server
        // is still down.
        settings.waitConnectedMs = 800;
        ChatUser g = startUser(_server, signedUpUser(_server, uniqueName("gil"), testPassword), settings);
        befriend(_a, g);
        const ChatRoom room = runTask(g.chat->openDirect(_a.id()));
        _server.kill();
        QVERIFY(waitUntil([&] { return !g.chat->isConnected(); }));
        QCOMPARE(failureText(failureOf(g.chat->send(room, "안 가요"))),
                 QStringLiteral("서버 연결이 끊겨 다시 연결하는 중입니다"));
        // markRead while disconnected does nothing and never fails.
        runTask(g.chat->markRead(room));
        // The shared users still have to be closed in cleanupTestCase, so the server is not left
        // down.
        QVERIFY(_server.restart());
        // Nakama 3.15 keeps its sessions in memory: after its restart everyone signs in again.
        if (ServerProcess::onNakama())
            return;
        QVERIFY(waitUntil([&] { return g.chat->isConnected() && _a.chat->isConnected(); }));
        runTask(g.chat->close());
    }

private:
    static void ensureFriends(ChatUser &x, ChatUser &y)
    {
        // Skips the request and accept steps for people who are friends already.
        if (x.chat->friendState(y.id()) != FriendState::friend_)
            befriend(x, y);
    }

    // A's room with B, which both have: the one an earlier test made, else a new one with a first
    // message, so that each test function stands alone.
    ChatRoom direct()
    {
        const ChatRoom room = runTask(_a.chat->openDirect(_b.id()));
        _roomId = room.id();
        if (!_b.chat->room(_roomId)) {
            runTask(_a.chat->send(room, "처음"));
            roomHas(*_b.chat, _roomId, 1);
        }
        return room;
    }

    // Declared before the users so that it is destroyed after them, since members go in reverse
    // order.
    ServerProcess _server;
    ChatUser _a, _b, _c;
    // The room of A and B, set by direct() and by the direct room test. Functions that use it call
    // direct() first.
    QString _roomId;
};

// Runs on a QCoreApplication without a window system; QImage works without one. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestChatRooms)
#include "tst_chat_rooms.moc"

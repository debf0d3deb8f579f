// The local history against a real quillo-server and real SQLCipher files: rooms readable from the
// store while the service is down, the merge when it comes back, scrolling back through a long
// room, damaged, foreign or unencrypted store files, encryption at rest, drafts, and what logout,
// clearing and account deletion do to the file.

#include "ChatFixture.h"

#include "diagnostics/Diagnostics.h"
#include "prefs/AppPrefs.h"
#include "service/chat/CipherDb.h"
#include "service/chat/HistoryStore.h"
#include "service/chat/RoomData.h"

#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace quillo;
using namespace quillo::service;
using namespace quillo::test;

namespace {

// The key the tests' stores are encrypted with.
QByteArray testKey(char fill = 'k')
{
    // Keys of the right length that differ only in their fill byte: 'k' is the usual one, and
    // other letters stand for a wrong or a new key.
    return QByteArray(cipherdb::Database::keyBytes, fill);
}

// Runs `sql` on the file in a connection of its own; the first column of each row.
QStringList query(const QString &path, const QString &sql, const QByteArray &key = testKey())
{
    // A failure becomes a value of the list instead of an exception. Comparisons then print it,
    // polling helpers simply see a mismatch, and tests for a wrong key can look for its number.
    QStringList values;
    try {
        cipherdb::Database db = cipherdb::Database::open(path, key);
        cipherdb::Statement q = db.prepare(sql);
        q.bind({});
        while (q.next())
            values << q.text(0);
    } catch (const cipherdb::Failure &failure) {
        // Rows read before the failure stay in the list, so the failure text is the first value
        // only when nothing could be read.
        values << QStringLiteral("failure %1: %2").arg(failure.code).arg(failure.text);
    }
    return values;
}

// What the file and its companions hold, byte for byte.
QByteArray onDisk(const QString &path)
{
    QByteArray bytes;
    // With write-ahead logging the newest changes may still be outside the main file, so a search
    // for plain text has to cover the companions too. Missing ones are skipped.
    for (const char *suffix : {"", "-wal", "-journal"}) {
        QFile file(path + QLatin1String(suffix));
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}

QStringList bodies(const ChatRoom &room)
{
    // Deleted messages get a marker of their own, so a comparison also shows where in the order
    // the deletion sits.
    QStringList list;
    for (const ChatMessage &m : room.messages())
        list << (m.deleted ? QStringLiteral("(삭제)") : m.body);
    return list;
}

// How many messages the room has, 0 while the chat service does not know it yet.
qsizetype messageCount(const ChatService &chat, const QString &roomId)
{
    // The room handle may be null, which lets waitUntil poll this before the room has arrived.
    const ChatRoom room = chat.room(roomId);
    return room ? room.messages().size() : 0;
}

// The room's first messages reach the store once the room has loaded, a little after they show.
bool storedCount(ChatService &chat, const QString &path, int count)
{
    // The count is read through a second connection, which sees only what has been written, hence
    // the flush first. A failed query yields a text that matches no number, so the caller keeps
    // polling.
    chat.historyStore()->flush();
    return query(path, QStringLiteral("SELECT count(*) FROM messages")) == QStringList{QString::number(count)};
}

bool idsUnique(const ChatRoom &room)
{
    // The set drops repeated ids, so it is smaller than the list as soon as one message appears
    // twice.
    QSet<QString> ids;
    for (const ChatMessage &m : room.messages())
        ids.insert(m.id);
    return ids.size() == room.messages().size();
}

QByteArray logText()
{
    // The log is returned as UTF-8 because QVERIFY2 takes a plain char pointer for its message.
    QStringList lines;
    for (const auto &entry : diagnostics::Diagnostics::instance().entries())
        lines << entry.toString();
    return lines.join(QLatin1Char('\n')).toUtf8();
}

int historyEntries()
{
    int count = 0;
    // The condition adds 0 or 1. Entries from other places, and those that are not errors, do not
    // count.
    for (const auto &entry : diagnostics::Diagnostics::instance().entries())
        count += entry.where == QStringLiteral("대화 기록") && entry.kind == diagnostics::DiagKind::error;
    return count;
}

// Room and prefix are taken by value because the coroutine outlives the call that started it; chat
// is only referenced and must stay alive until the task ends.
QCoro::Task<> sendTexts(ChatService &chat, ChatRoom room, QString prefix, int from, int to)
{
    // Both ends are included, and each send is awaited before the next starts, so the numbers in
    // the texts follow the order in the room.
    for (int i = from; i <= to; ++i)
        co_await chat.send(room, prefix + QString::number(i));
}

} // namespace

// One service serves all tests, while each test uses its own accounts and its own folder for store
// files. A test that kills the service has to start it again before it ends, because init only
// clears the log.
class HistoryTest : public QObject {
    Q_OBJECT

private:
    ChatSettings settingsWithStore(const QString &folder, int keep = 5000)
    {
        // The limit of 5000 is far above what most tests write, so nothing is trimmed unless a
        // test passes a smaller one.
        ChatSettings settings = chatSettings(*_server);
        settings.historyFolder = folder;
        settings.historyKey = testKey();
        settings.historyKeep = keep;
        return settings;
    }

    std::unique_ptr<ServerProcess> _server;
    // Parent of all store folders, removed with everything in it when the test object goes.
    QTemporaryDir _folder;

private slots:
    void initTestCase()
    {
        _server = std::make_unique<ServerProcess>();
        QVERIFY2(_server->start(), _server->output().constData());
        ServerStatus::instance().setBaseUrl(baseOf(*_server));
    }

    // The log belongs to the process, so it is emptied before each row; otherwise the counts of
    // historyEntries would include earlier tests.
    void init() { diagnostics::Diagnostics::instance().clear(); }

    // Read offline from the store, then merged with what happened meanwhile once the service is back.
    void readableOfflineThenMerged()
    {
        const QString folder = _folder.filePath(QStringLiteral("offline"));
        ChatUser owner = startUser(*_server, QStringLiteral("hsown"));
        // The session is kept apart from the ChatUser, because a second ChatService has to start
        // later as the same account while the service is down.
        const Session readerSession = signedUpUser(*_server, uniqueName(QStringLiteral("hsrd")), testPassword);
        ChatUser reader = startUser(*_server, readerSession, settingsWithStore(folder));
        // The store writes what the service announces; a room whose join is still running is not
        // announced yet, even when its first messages are in.
        QSet<QString> announced;
        // The lambda refers to a local set. The connection ends with reader.chat, which is reset
        // further down while the set still exists.
        QObject::connect(reader.chat.get(), &ChatService::roomAdded, reader.chat.get(),
                         [&announced](const ChatRoom &room) { announced.insert(room.id()); });
        befriend(owner, reader);
        const ChatRoom kept = runTask(owner.chat->createGroup(QStringLiteral("남는 방"), {reader.id()}));
        // This second room checks the removal: the reader stores it, is thrown out while away, and
        // must lose the stored copy at the next sync.
        const ChatRoom kicked = runTask(owner.chat->createGroup(QStringLiteral("나갈 방"), {reader.id()}));
        runTask(sendTexts(*owner.chat, kept, QStringLiteral("첫 "), 1, 5));
        runTask(owner.chat->send(kicked, QStringLiteral("곧 사라질 방")));
        // Messages in memory are not enough. Closing before both rooms were announced could leave
        // one of them out of the store, and the offline part would then find too little.
        QVERIFY(waitUntil([&] {
            const ChatRoom a = reader.chat->room(kept.id());
            const ChatRoom b = reader.chat->room(kicked.id());
            return a && b && a.messages().size() == 5 && b.messages().size() == 1 && announced.contains(kept.id())
                && announced.contains(kicked.id());
        }));
        // Closing comes before any look at the file, so that the store has finished with it.
        runTask(reader.chat->close());
        const QString path = HistoryStore::fileFor(folder, reader.id());
#if !defined(Q_OS_WIN) // there the user's own AppData folder keeps others out
        // Only the owner may read or write the history. Qt reports the owner's rights in two
        // groups of flags, Owner and User, so both are expected and every group or other bit must
        // be clear.
        QCOMPARE(QFileInfo(path).permissions() & 0x7777,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        // The folder needs the execute bit as well, without which its owner could not enter it.
        QCOMPARE(QFileInfo(folder).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                               | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
#endif
        reader.chat.reset();

        // While the reader is away: new messages, one deleted for everyone, removed from a room.
        runTask(sendTexts(*owner.chat, kept, QStringLiteral("다음 "), 6, 8));
        const ChatRoom ownerKept = owner.chat->room(kept.id());
        // The deletion below picks its message by position, so all eight must be in the owner's
        // list first.
        QVERIFY(waitUntil([&] { return ownerKept.messages().size() == 8; }));
        // Position 1 is "첫 2", a message the reader already has stored. The deletion must
        // therefore change an existing row and not merely hold back a new one.
        const ChatMessage second = ownerKept.messages().at(1);
        runTask(owner.chat->deleteForEveryone(ownerKept, second));
        runTask(owner.chat->kickFromGroup(owner.chat->room(kicked.id()), reader.id()));

        // The service is down: the stored rooms and messages are there before and without it.
        _server->kill();
        auto offline = std::make_unique<ChatService>(settingsWithStore(folder));
        // Stored rooms are announced while start runs, so the spy has to be attached before it.
        QSignalSpy added(offline.get(), &ChatService::roomAdded);
        // start has to finish although nothing answers: it takes the rooms from the store and
        // leaves connecting for later.
        runTask(offline->start(readerSession));
        QCOMPARE(added.count(), 2);
        QVERIFY(!offline->isConnected());
        QCOMPARE(offline->rooms().size(), 2);
        // Exactly the state at the last close: neither messages 6 to 8 nor the deletion of "첫 2"
        // can be known yet.
        QCOMPARE(bodies(offline->room(kept.id())),
                 (QStringList{"첫 1", "첫 2", "첫 3", "첫 4", "첫 5"}));
        QCOMPARE(offline->room(kicked.id()).messages().size(), 1);
        // The account's own name has to come from the store too, as no service could have supplied
        // it.
        QVERIFY(!offline->me().name.isEmpty());

        // Back: the sync merges by id, applies the deletion and drops the room the reader left.
        // The store follows what is announced, so the test waits for the announcement too.
        bool mergedAnnounced = false;
        // Connected to both signals below, because either the last new message or the deletion may
        // complete the merge. It records that the finished state was announced, not only reached
        // in memory.
        const auto merging = [&](const ChatRoom &room) {
            if (room.id() == kept.id() && room.messages().size() == 8 && room.messages().at(1).deleted)
                mergedAnnounced = true;
        };
        QObject::connect(offline.get(), &ChatService::messagesAdded, offline.get(), merging);
        QObject::connect(offline.get(), &ChatService::messageChanged, offline.get(), merging);
        QVERIFY2(_server->restart(), _server->output().constData());
        // Waits for every part of the sync at once: connection, all eight messages, the deletion,
        // the lost room and the announcement. They may come in any order, so checking one after
        // another could read a half-merged state.
        QVERIFY(waitUntil([&] {
            const ChatRoom room = offline->room(kept.id());
            return offline->isConnected() && room && room.messages().size() == 8 && room.messages().at(1).deleted
                && !offline->room(kicked.id()) && mergedAnnounced;
        }, 30000));
        const ChatRoom merged = offline->room(kept.id());
        // The stored messages 1 to 5 can come again from the service; merging by id must not show
        // them twice.
        QVERIFY(idsUnique(merged));
        QCOMPARE(bodies(merged), (QStringList{"첫 1", "(삭제)", "첫 3", "첫 4", "첫 5", "다음 6", "다음 7", "다음 8"}));
        QVERIFY(waitUntil([&] { return !offline->friends().isEmpty(); }));
        runTask(offline->close());
        QCOMPARE(query(path, QStringLiteral("SELECT id FROM rooms")), QStringList{kept.id()});
        QCOMPARE(query(path, QStringLiteral("SELECT count(*) FROM messages")), QStringList{"8"});
        // One row with an empty body: the deletion wipes the text from the store and does not just
        // set a flag beside it.
        QCOMPARE(query(path, QStringLiteral("SELECT body FROM messages WHERE deleted = 1")), QStringList{""});
        // An unreachable service is no fault of the history, so the whole outage must leave no
        // error there.
        QCOMPARE(historyEntries(), 0);
        runTask(owner.chat->close());
    }

    // A room of 1,000 messages, scrolled back page by page: from the service, then from the store
    // with the service down.
    void scrollBackThroughThousand()
    {
        const QString folder = _folder.filePath(QStringLiteral("scroll"));
        ChatUser writer = startUser(*_server, QStringLiteral("hswr"));
        const Session readerSession = signedUpUser(*_server, uniqueName(QStringLiteral("hssc")), testPassword);
        ChatUser reader = startUser(*_server, readerSession, settingsWithStore(folder, 700));
        befriend(writer, reader);
        const ChatRoom room = runTask(writer.chat->createGroup(QStringLiteral("긴 방"), {reader.id()}));
        // A thousand sends, each awaited in turn, need far more than the usual limit, hence the
        // five minutes.
        runTask(sendTexts(*writer.chat, room, QStringLiteral("m"), 1, 1000), 300000);
        // The reader must have received everything before it closes, since its store is the
        // starting point of what follows.
        QVERIFY(waitUntil([&] { return messageCount(*reader.chat, room.id()) == 1000; }));
        runTask(writer.chat->close());
        runTask(reader.chat->close());
        reader.chat.reset();

        auto chat = std::make_unique<ChatService>(settingsWithStore(folder, 700));
        runTask(chat->start(readerSession));
        // Waiting for the sync makes the count below definite: the newest 100 messages, whatever
        // the store had loaded before.
        runTask(chat->syncRooms());
        ChatRoom shown = chat->room(room.id());
        QVERIFY(shown);
        QCOMPARE(shown.messages().size(), 100);
        QList<int> pages;
        // hasOlder may still say yes when the last page is already in, so an empty page ends the
        // loop as well and is not counted.
        while (chat->hasOlder(shown)) {
            const int added = runTask(chat->loadOlder(shown));
            if (added == 0)
                break;
            pages << added;
            // Turns paging that never reaches the beginning into a failure instead of an endless
            // loop.
            QVERIFY(pages.size() <= 10);
        }
        // The first 100 are already shown and the other 900 come in nine full pages; no page may
        // be short or repeated.
        QCOMPARE(pages, QList<int>(9, 100));
        QCOMPARE(runTask(chat->loadOlder(shown)), 0);
        QVERIFY(!chat->hasOlder(shown));
        QCOMPARE(shown.messages().size(), 1000);
        QVERIFY(idsUnique(shown));
        // Checks order and completeness together: position 0 holds m1 and position 999 holds
        // m1000.
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(shown.messages().at(i).body, QStringLiteral("m") + QString::number(i + 1));
        runTask(chat->close());
        // Bounded: the newest 700 stay on disk.
        const QString path = HistoryStore::fileFor(folder, readerSession.userId);
        // Scrolling put all 1000 messages in memory, but the file still has to respect the limit
        // of 700.
        QCOMPARE(query(path, QStringLiteral("SELECT count(*) FROM messages")), QStringList{"700"});
        // Trimming takes the oldest: 1000 messages less the newest 700 leaves m301 as the first
        // one kept. seq settles the order of messages with the same time.
        QCOMPARE(query(path, QStringLiteral("SELECT body FROM messages ORDER BY time_ms, seq LIMIT 1")),
                 QStringList{"m301"});
        chat.reset();

        // Without the service the store answers: a screenful at start, then in pages, down to
        // what it keeps.
        _server->kill();
        chat = std::make_unique<ChatService>(settingsWithStore(folder, 700));
        runTask(chat->start(readerSession));
        shown = chat->room(room.id());
        QCOMPARE(shown.messages().size(), 30);
        // The newest 30 of 1000 start at m971. A page of 100 then moves the start to m871, with
        // 130 shown.
        QCOMPARE(shown.messages().first().body, QStringLiteral("m971"));
        QCOMPARE(runTask(chat->loadOlder(shown)), 100);
        QCOMPARE(shown.messages().first().body, QStringLiteral("m871"));
        // 570 stored messages remain after the first page, so six calls bring five pages of 100
        // and one of 70 and end exactly at the 700 kept.
        for (int i = 0; i < 6; ++i)
            runTask(chat->loadOlder(shown));
        QCOMPARE(shown.messages().size(), 700);
        QCOMPARE(shown.messages().first().body, QStringLiteral("m301"));
        QVERIFY(failureOf(chat->loadOlder(shown)) != nullptr); // the rest is the service's to give
        QVERIFY(idsUnique(shown));

        // The service back: the rest comes from its history.
        QVERIFY2(_server->restart(), _server->output().constData());
        QVERIFY(waitUntil([&] { return chat->isConnected(); }, 30000));
        // The 300 messages below m301 are no longer in the file. Each call returns how many it
        // added, and 0 marks the beginning of the room.
        while (runTask(chat->loadOlder(shown)) > 0) {
        }
        QCOMPARE(shown.messages().size(), 1000);
        // The pages now come from two sources, and the place where store and service meet must not
        // repeat a message.
        QVERIFY(idsUnique(shown));
        runTask(chat->close());
    }

    // Searching the stored messages of a room: text bodies and file names, case folded beyond
    // ASCII, wildcard characters taken as they are, deleted messages, other kinds and other rooms
    // left out, only what is older than the given message.
    void findInStore_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("bounded"); // only before the newest stored message ("f")
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("text and file name, newest first") << "사과" << false << QStringList{"f", "e", "b", "a"};
        // The bound itself is excluded: f matches the word but is the message searched from, so
        // the results start at e.
        QTest::newRow("before the bound") << "사과" << true << QStringList{"e", "b", "a"};
        QTest::newRow("case beyond ASCII") << "привет" << false << QStringList{"c"};
        QTest::newRow("file name") << "보고서" << false << QStringList{"f"};
        QTest::newRow("file name bounded out") << "보고서" << true << QStringList{};
        QTest::newRow("percent is literal") << "%" << false << QStringList{"d"};
        // Message d contains "axb", which an underscore acting as a wildcard would match; taken
        // literally it finds nothing.
        QTest::newRow("underscore is literal") << "a_b" << false << QStringList{};
        QTest::newRow("quote") << "'" << false << QStringList{"d"};
        // The sticker row does hold "cat", but as the id of the sticker, which nobody typed and no
        // search should find.
        QTest::newRow("sticker id is no text") << "cat" << false << QStringList{};
        QTest::newRow("deleted body") << "비밀" << false << QStringList{};
    }

    void findInStore()
    {
        QFETCH(QString, words);
        QFETCH(bool, bounded);
        QFETCH(QStringList, ids);
        const QString folder = _folder.filePath(QStringLiteral("find"));
        // The store is used on its own here, with no account or service behind it; any user name
        // will do for the file.
        auto store = HistoryStore::open(folder, QStringLiteral("finder"), testKey(), 5000);
        QVERIFY(store);
        ChatRoom room(QStringLiteral("room-1"), true, QString());
        ChatRoom other(QStringLiteral("room-2"), true, QString());
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
        struct Row {
            const char *id, *t, *body, *name;
            bool deleted;
        };
        // Position in the table gives both seq and time, one second apart, so a is the oldest and
        // f the newest. The deleted x and the sticker s sit between the hits.
        const Row rows[] = {
            {"a", "text", "사과 하나", "", false},     {"b", "text", "빨간 사과", "", false},
            {"c", "text", "ПРИВЕТ всем", "", false},   {"d", "text", "할인 50% 'x' axb", "", false},
            {"s", "sticker", "", "cat", false},        {"x", "text", "비밀 사과", "", true},
            {"e", "text", "사과 둘", "", false},       {"f", "file", "", "사과 보고서.pdf", false},
        };
        for (int i = 0; i < int(std::size(rows)); ++i) {
            ChatMessage m;
            m.id = QString::fromUtf8(rows[i].id);
            m.seq = i + 1;
            m.t = QString::fromUtf8(rows[i].t);
            m.body = QString::fromUtf8(rows[i].body);
            // The fourth column goes where its kind keeps it: a file's name under "name", a
            // sticker's under "id". An empty string adds no entry at all.
            if (*rows[i].name)
                m.extra.insert(m.t == QLatin1String("file") ? QStringLiteral("name") : QStringLiteral("id"),
                               QString::fromUtf8(rows[i].name));
            m.deleted = rows[i].deleted;
            m.time = start.addSecs(i);
            room._data().insertMessage(m);
        }
        // Matches both "사과" and "привет" but lies in another room, so it shows up in the results
        // if the search forgets to filter by room.
        ChatMessage elsewhere;
        elsewhere.id = QStringLiteral("elsewhere");
        elsewhere.t = QStringLiteral("text");
        elsewhere.body = QStringLiteral("사과 셋 ПРИВЕТ");
        elsewhere.time = start;
        other._data().insertMessage(elsewhere);
        // touch hands the room over for writing and flush carries it out; the search below needs
        // both.
        store->touch(room);
        store->touch(other);
        store->flush();

        // The last message is f, the newest of the table. nullopt means a search without an upper
        // end.
        const std::optional<ChatMessage> bound =
            bounded ? std::optional<ChatMessage>(room.messages().last()) : std::nullopt;
        QCOMPARE(store->find(room.id(), words, bound), ids);
        // All rows share folder and account, so the store is let go first and its file removed,
        // and the next row starts empty.
        store.reset();
        HistoryStore::remove(folder, QStringLiteral("finder"));
    }

    // Searching the stored messages of all rooms: newest first across rooms, bounded, case folded
    // (by SQLite for ASCII, beyond it by the store), wildcards literal even where only the limit
    // shows them, deleted messages and rooms left out, also before the drop is written.
    void findAcrossRooms_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("hits"); // room:id
        // The times are 5, 2, 1 and 0 seconds, so the rooms must be mixed by time and not listed
        // one after the other.
        QTest::newRow("newest first across rooms") << "apple" << 10
                                                   << QStringList{"A:a3", "B:b2", "B:b1", "A:a1"};
        QTest::newRow("limit keeps the newest") << "APPLE" << 2 << QStringList{"A:a3", "B:b2"};
        // With '%' as a wildcard "할인 5000", three seconds newer than the real hit, would take the
        // only place. The limit of 1 makes that mistake visible.
        QTest::newRow("percent is literal") << "50%" << 1 << QStringList{"A:a2"};
        // As a wildcard the underscore would match the space in "apple pie", and the newer a3
        // would push out b2.
        QTest::newRow("underscore is literal") << "e_p" << 1 << QStringList{"B:b2"};
        QTest::newRow("case beyond ASCII") << "привет" << 1 << QStringList{"B:b5"};
        QTest::newRow("backslash") << "\\" << 10 << QStringList{"B:b3"};
        QTest::newRow("none") << "banana" << 10 << QStringList{};
        // An empty word is contained in every text; the search must return nothing for it instead
        // of the whole history.
        QTest::newRow("empty") << "" << 10 << QStringList{};
    }

    void findAcrossRooms()
    {
        QFETCH(QString, words);
        QFETCH(int, limit);
        QFETCH(QStringList, hits);
        const QString folder = _folder.filePath(QStringLiteral("find-all"));
        auto store = HistoryStore::open(folder, QStringLiteral("finder"), testKey(), 5000);
        QVERIFY(store);
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
        struct Row {
            const char *room, *id, *t, *text;
            int second;
            bool deleted;
        };
        // Newer non-hits that a bare '%' or '_' would let through take the whole limit.
        const Row rows[] = {
            {"A", "a1", "text", "Apple Pie", 0, false},    {"B", "b1", "text", "APPLE 사과", 1, false},
            {"B", "b2", "file", "apple_pie.pdf", 2, false}, {"A", "a2", "text", "할인 50%", 3, false},
            {"B", "b3", "text", "할인 500 c:\\x", 4, false}, {"A", "a3", "text", "apple pie 주스", 5, false},
            {"B", "b4", "text", "할인 5000", 6, false},     {"B", "b5", "text", "ПРИВЕТ", 7, false},
            {"A", "ax", "text", "apple", 8, true},          {"C", "c1", "text", "apple 50% e_p привет", 9, false},
        };
        QHash<QString, ChatRoom> rooms;
        for (const Row &row : rows) {
            const QString roomId = QString::fromUtf8(row.room);
            // Rows of the two rooms are interleaved, so a room is created when first met and
            // reused after that.
            if (!rooms.contains(roomId))
                rooms.insert(roomId, ChatRoom(roomId, true, QString()));
            ChatMessage m;
            m.id = QString::fromUtf8(row.id);
            // seq grows with the time but leaves gaps within a room: the rows of A get 1, 4, 6 and
            // 9.
            m.seq = row.second + 1;
            m.t = QString::fromUtf8(row.t);
            if (m.t == QLatin1String("file"))
                m.extra.insert(QStringLiteral("name"), QString::fromUtf8(row.text));
            else
                m.body = QString::fromUtf8(row.text);
            m.deleted = row.deleted;
            m.time = start.addSecs(row.second);
            rooms[roomId]._data().insertMessage(m);
        }
        for (const ChatRoom &room : std::as_const(rooms))
            store->touch(room);
        store->flush();
        // Runs the search anew on each call, so the same expectation can be checked before and
        // after the drop is written.
        const auto found = [&] {
            QStringList list;
            for (const StoredHit &hit : runTask(store->findAll(words, limit)))
                list << hit.roomId + QLatin1Char(':') + hit.message.id;
            return list;
        };
        // Its only message is the newest of all and matches most of the words, so a room not
        // filtered out would come first and use up a place within the limit.
        store->drop(QStringLiteral("C"));
        QCOMPARE(found(), hits); // dropped, not yet written
        store->flush();
        QCOMPARE(found(), hits);
        store.reset();
        HistoryStore::remove(folder, QStringLiteral("finder"));
    }

    // Store files that cannot serve the account: the service alone, one log entry, a fresh store.
    // One left unencrypted by an earlier version is deleted outright, never kept aside.
    void unusableStoreFiles_data()
    {
        // rebuilt: a usable store stands at the path afterwards. keptAside: the unusable file
        // lives on with the ending ".bad". errors: how many history errors the log must show.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("rebuilt");
        QTest::addColumn<bool>("keptAside");
        QTest::addColumn<int>("errors");
        QTest::newRow("corrupted") << "corrupted" << true << true << 1;
        QTest::newRow("newer version") << "newer" << true << true << 1;
        QTest::newRow("other account") << "other" << true << true << 1;
        QTest::newRow("another key") << "key" << true << true << 1;
        QTest::newRow("unencrypted, from an earlier version") << "plain" << true << false << 0;
        // A locked file may be perfectly good and in use, so it is neither replaced nor moved; the
        // service runs without a store this time.
        QTest::newRow("locked by another program") << "locked" << false << false << 1;
    }

    void unusableStoreFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, rebuilt);
        QFETCH(bool, keptAside);
        QFETCH(int, errors);
        const QString folder = _folder.filePath(QStringLiteral("bad-") + kind);
        ChatUser friendUser = startUser(*_server, QStringLiteral("hsfr"));
        const Session session = signedUpUser(*_server, uniqueName(QStringLiteral("hsbad")), testPassword);
        // Started without a store folder, so that the account has no history file yet and the one
        // planted below is the first.
        ChatUser user = startUser(*_server, session, chatSettings(*_server));
        befriend(friendUser, user);
        const ChatRoom room = runTask(friendUser.chat->createGroup(QStringLiteral("진짜 방"), {user.id()}));
        runTask(friendUser.chat->send(room, QStringLiteral("서버의 메시지")));
        runTask(user.chat->close());
        user.chat.reset();

        // Another account's store (under another key for "key"), renamed to this user's file name.
        const QString path = HistoryStore::fileFor(folder, session.userId);
        // No store has been opened in this folder yet, so nothing has created it.
        QDir().mkpath(folder);
        if (kind == QLatin1String("plain")) {
            const QString name = QStringLiteral("plain_writer");
            {
                // Connection and query live in an inner block, because Qt requires both to be gone
                // before removeDatabase is called.
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(path);
                QVERIFY(db.open());
                QSqlQuery q(db);
                QVERIFY(q.exec(QStringLiteral("CREATE TABLE messages (body TEXT)")));
                QVERIFY(q.exec(QStringLiteral("INSERT INTO messages VALUES ('남의 메시지')")));
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
            // A copy set aside by an earlier run would hold plain text as well, so it must
            // disappear together with the main file.
            QVERIFY(QFile::copy(path, path + QStringLiteral(".bad")));
        } else {
            const QString otherFolder = _folder.filePath(QStringLiteral("other-") + kind);
            // In the "key" case the user id is the right one and only the key differs, so the key
            // alone makes the file unusable. The remaining cases store someone else's id under the
            // usual key.
            const bool sameAccount = kind == QLatin1String("key");
            const QString owner = sameAccount ? session.userId : QStringLiteral("someone-else");
            {
                // The store is closed by the end of this block, before its file is copied.
                auto other = HistoryStore::open(otherFolder, owner, testKey(sameAccount ? 'x' : 'k'), 100);
                QVERIFY(other);
                ChatRoom foreign(QStringLiteral("foreign-room"), true, QStringLiteral("g"));
                ChatMessage message;
                message.id = QStringLiteral("foreign-1");
                message.seq = 1;
                message.t = QStringLiteral("text");
                message.body = QStringLiteral("남의 메시지");
                message.time = QDateTime::currentDateTimeUtc();
                foreign._data().insertMessage(message);
                other->saveMe(Person{owner});
                other->touch(foreign);
                other->flush();
            }
            QVERIFY(QFile::copy(HistoryStore::fileFor(otherFolder, owner), path));
            // Anything still in the write-ahead log belongs to the database, so the log goes along
            // under the matching name; without it the copy could lack the foreign message.
            if (QFileInfo::exists(HistoryStore::fileFor(otherFolder, owner) + QStringLiteral("-wal")))
                QVERIFY(QFile::copy(HistoryStore::fileFor(otherFolder, owner) + QStringLiteral("-wal"),
                                    path + QStringLiteral("-wal")));
        }
        // Declared out here because the lock has to hold until the service has started, synced and
        // closed.
        cipherdb::Database holder;
        if (kind == QLatin1String("corrupted")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(0);
            // Destroys the beginning of the file, which SQLite needs before it can read anything
            // else.
            file.write(QByteArray(4096, '\x5a'));
        } else if (kind == QLatin1String("newer")) {
            // The assignment returns no rows; it runs through query because the file opens only
            // with the key.
            query(path, QStringLiteral("PRAGMA user_version = 99"));
        } else if (kind == QLatin1String("locked")) {
            holder = cipherdb::Database::open(path, testKey());
            // In write-ahead mode BEGIN EXCLUSIVE alone would still let other connections read.
            // The exclusive locking mode shuts them out as well.
            holder.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
            holder.exec(QStringLiteral("BEGIN EXCLUSIVE"));
        }

        auto chat = std::make_unique<ChatService>(settingsWithStore(folder));
        runTask(chat->start(session));
        // A bad store must not stand in the way: start and sync both have to succeed, and the real
        // room has to come from the service.
        runTask(chat->syncRooms());
        QVERIFY2(historyEntries() == errors, logText().constData());
        // The planted room must not reach the screen, not even where its file could be opened with
        // the right key.
        QVERIFY(!chat->room(QStringLiteral("foreign-room")));
        QCOMPARE(chat->rooms().size(), 1);
        QCOMPARE(bodies(chat->room(room.id())), QStringList{"서버의 메시지"});
        QCOMPARE(chat->historyStore() != nullptr, rebuilt);
        runTask(chat->close());
        chat.reset();
        // Gives up the lock; the query for the "locked" case below could not read the file
        // otherwise.
        holder.close();
        QCOMPARE(QFileInfo::exists(path + QStringLiteral(".bad")), keptAside);
        if (rebuilt) {
            // The new file must be bound to this account, since that entry is what a later start
            // can check the owner by.
            QCOMPARE(query(path, QStringLiteral("SELECT value FROM meta WHERE key = 'user_id'")),
                     QStringList{session.userId});
            QCOMPARE(query(path, QStringLiteral("SELECT body FROM messages")), QStringList{"서버의 메시지"});
            // Matters for the plain file above all, whose pages held this text in the clear: the
            // new store must not be written over its remains.
            QVERIFY(!onDisk(path).contains(QStringLiteral("남의 메시지").toUtf8()));
        } else {
            // The foreign message is still there, which shows that the locked file was left
            // exactly as it was found.
            QCOMPARE(query(path, QStringLiteral("SELECT body FROM messages")), QStringList{"남의 메시지"});
        }
        runTask(friendUser.chat->close());
    }

    // What the store keeps is unreadable without the account's key: no message, draft or name is
    // in the file or its write-ahead log, and SQLite without the key (Qt's own driver, in this
    // very process) cannot open it.
    void encryptedAtRest()
    {
        const QString folder = _folder.filePath(QStringLiteral("encrypted"));
        ChatUser writer = startUser(*_server, QStringLiteral("hsenw"));
        const Session session = signedUpUser(*_server, uniqueName(QStringLiteral("hsenc")), testPassword);
        ChatUser reader = startUser(*_server, session, settingsWithStore(folder));
        befriend(writer, reader);
        const ChatRoom room = runTask(writer.chat->createGroup(QStringLiteral("비밀 모임 제목"), {reader.id()}));
        runTask(writer.chat->send(room, QStringLiteral("아무도 모르는 약속 장소")));
        const QString path = HistoryStore::fileFor(folder, session.userId);
        // Title and message have to be on disk before their absence in the raw bytes means
        // anything.
        QVERIFY(waitUntil([&] { return storedCount(*reader.chat, path, 1); }));
        reader.chat->setDraft(room.id(), QStringLiteral("쓰다 만 답장"));
        reader.chat->historyStore()->flush();

        const QByteArray bytes = onDisk(path);
        // Makes sure there is real content to search; an empty or missing file would pass all the
        // checks that follow.
        QVERIFY(bytes.size() > 4096);
        // The last entry is the header every ordinary SQLite file begins with. Its absence shows
        // that the first page is encrypted too.
        for (const QString &secret : {QStringLiteral("아무도 모르는 약속 장소"), QStringLiteral("비밀 모임 제목"),
                                      QStringLiteral("쓰다 만 답장"), QStringLiteral("SQLite format 3")})
            QVERIFY2(!bytes.contains(secret.toUtf8()), qPrintable(secret));
        QVERIFY(!bytes.contains(session.userId.toUtf8()));

        // Qt's SQLite driver (the system's libsqlite3) works beside the store, and cannot read it.
        const QString name = QStringLiteral("outsider");
        {
            QSqlDatabase plain = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            plain.setDatabaseName(path);
            // SQLite does not read the file when it is opened, so this succeeds even on an
            // encrypted one. The refusal comes with the first query.
            QVERIFY(plain.open());
            QSqlQuery q(plain);
            QVERIFY(!q.exec(QStringLiteral("SELECT count(*) FROM messages")));
            QVERIFY2(q.lastError().text().contains(QStringLiteral("not a database")), qPrintable(q.lastError().text()));
            plain.close();
            // A counter-check: the same driver must still work on a database in memory, so the
            // refusal above comes from the file and not from a broken driver.
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name + QStringLiteral("2"));
            other.setDatabaseName(QStringLiteral(":memory:"));
            QVERIFY(other.open());
            QSqlQuery version(other);
            QVERIFY(version.exec(QStringLiteral("SELECT sqlite_version()")) && version.next());
            other.close();
        }
        QSqlDatabase::removeDatabase(name);
        QSqlDatabase::removeDatabase(name + QStringLiteral("2"));
        // 26 is SQLite's result code for a file that is not a database, which is how a wrong key
        // shows itself. The message after it is left open.
        QVERIFY(query(path, QStringLiteral("SELECT count(*) FROM messages"), testKey('w')).first().startsWith("failure 26"));
        // The right key does read the draft, so the text was missing from the raw bytes because it
        // is encrypted and not because it was never written.
        QCOMPARE(query(path, QStringLiteral("SELECT body FROM drafts")), QStringList{"쓰다 만 답장"});
        QCOMPARE(query(path, QStringLiteral("PRAGMA cipher_provider")), QStringList{"libtomcrypt"});

        runTask(writer.chat->close());
        runTask(reader.chat->close());
    }

    // Without a key (the platform has no secure store) nothing reaches the disk: the service alone,
    // drafts in memory for this run.
    void withoutKeyNothingOnDisk()
    {
        const QString folder = _folder.filePath(QStringLiteral("nokey"));
        ChatSettings settings = settingsWithStore(folder);
        // Folder and limit stay set; the empty key alone has to switch the store off.
        settings.historyKey.clear();
        const Session session = signedUpUser(*_server, uniqueName(QStringLiteral("hsnok")), testPassword);
        ChatUser user = startUser(*_server, session, settings);
        QVERIFY(!user.chat->historyStore());
        // The room id belongs to no known room, and the draft is kept all the same.
        user.chat->setDraft(QStringLiteral("room-x"), QStringLiteral("기억만 하는 글"));
        QCOMPARE(user.chat->draft(QStringLiteral("room-x")), QStringLiteral("기억만 하는 글"));
        runTask(user.chat->close());
        QVERIFY(!QFileInfo::exists(HistoryStore::fileFor(folder, session.userId)));
        // Also holds if the folder was never created, as the listing of a missing folder is empty.
        QVERIFY(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        // Running without a key is an expected state and not a failure, so it must not fill the
        // log.
        QCOMPARE(historyEntries(), 0);
    }

    // Drafts live encrypted with the history: they survive a restart, and those an earlier
    // version kept in the clear among the preferences move in and leave the preferences.
    void draftsMoveIntoTheStore()
    {
        QTemporaryDir prefsDir;
        const QString prefsPath = prefsDir.filePath(QStringLiteral("prefs.ini"));
        const QString folder = _folder.filePath(QStringLiteral("drafts"));
        const Session session = signedUpUser(*_server, uniqueName(QStringLiteral("hsdr")), testPassword);
        {
            // QSettings writes its file at the latest when it is destroyed, so the block ends
            // before the preferences are loaded from the same path.
            QSettings old(prefsPath, QSettings::IniFormat);
            // The old keys are built from the user id and the room id, which is how the move can
            // tell this account's drafts from those of others.
            old.setValue(QStringLiteral("drafts/%1/4.a.b.").arg(session.userId), QStringLiteral("예전에 쓰던 글"));
            old.setValue(QStringLiteral("drafts/someone-else/4.a.b."), QStringLiteral("남의 글"));
            old.setValue(QStringLiteral("sound"), false);
        }
        runTask(prefs::AppPrefs::load(prefsPath));

        ChatUser user = startUser(*_server, session, settingsWithStore(folder));
        // The old draft must be there right after start, without anyone having opened the room.
        QCOMPARE(user.chat->draft(QStringLiteral("4.a.b.")), QStringLiteral("예전에 쓰던 글"));
        QSignalSpy changed(user.chat.get(), &ChatService::draftChanged);
        user.chat->setDraft(QStringLiteral("4.c.d."), QStringLiteral("새 글"));
        // Setting the same text again changes nothing and must not signal; the count of 1 below
        // covers both calls.
        user.chat->setDraft(QStringLiteral("4.c.d."), QStringLiteral("새 글"));
        QCOMPARE(changed.count(), 1);
        runTask(user.chat->close());
        user.chat.reset();

        // Read as raw bytes and not through the settings class, so that a leftover anywhere in the
        // file would be seen.
        QFile prefsFile(prefsPath);
        QVERIFY(prefsFile.open(QIODevice::ReadOnly));
        const QByteArray prefsText = prefsFile.readAll();
        QVERIFY(!prefsText.contains(QStringLiteral("예전에 쓰던 글").toUtf8()));
        QVERIFY(prefsText.contains("someone-else")); // another account's are not this one's to take
        // Moving a draft out of one readable file must not put it into another.
        QVERIFY(!onDisk(HistoryStore::fileFor(folder, session.userId)).contains(QStringLiteral("새 글").toUtf8()));

        auto again = std::make_unique<ChatService>(settingsWithStore(folder));
        runTask(again->start(session));
        QCOMPARE(again->draft(QStringLiteral("4.a.b.")), QStringLiteral("예전에 쓰던 글"));
        QCOMPARE(again->draft(QStringLiteral("4.c.d.")), QStringLiteral("새 글"));
        // A draft of nothing but spaces counts as empty and removes the stored one, so only the
        // other room's row remains at the end.
        again->setDraft(QStringLiteral("4.a.b."), QStringLiteral("  "));
        runTask(again->close());
        again.reset();
        QCOMPARE(query(HistoryStore::fileFor(folder, session.userId), QStringLiteral("SELECT room_id FROM drafts")),
                 QStringList{"4.c.d."});
    }

    // Clearing this machine's copy: the file and the drafts go; a new store under a new key
    // holds nothing of before, and the old key opens nothing.
    void clearingStartsAnEmptyStore()
    {
        const QString folder = _folder.filePath(QStringLiteral("clear"));
        ChatUser writer = startUser(*_server, QStringLiteral("hsclw"));
        const Session session = signedUpUser(*_server, uniqueName(QStringLiteral("hscl")), testPassword);
        ChatUser reader = startUser(*_server, session, settingsWithStore(folder));
        befriend(writer, reader);
        const ChatRoom room = runTask(writer.chat->createGroup(QStringLiteral("지울 방"), {reader.id()}));
        runTask(writer.chat->send(room, QStringLiteral("지워질 말")));
        const QString path = HistoryStore::fileFor(folder, session.userId);
        QVERIFY(waitUntil([&] { return storedCount(*reader.chat, path, 1); }));
        reader.chat->setDraft(room.id(), QStringLiteral("지워질 글"));
        reader.chat->historyStore()->flush();
        // Shows that the store really held the message under the old key; the empty tables further
        // down would prove little without this.
        QCOMPARE(query(path, QStringLiteral("SELECT body FROM messages")), QStringList{"지워질 말"});

        QSignalSpy drafts(reader.chat.get(), &ChatService::draftChanged);
        // Works on the running service: the old file is given up and a new one under the new key
        // takes its place, with no restart between.
        reader.chat->clearLocalHistory(testKey('n'));
        // The one draft that existed is announced as changed, so an open input field can follow.
        QCOMPARE(drafts.count(), 1);
        QVERIFY(reader.chat->draft(room.id()).isEmpty());
        QVERIFY(reader.chat->historyStore());
        reader.chat->historyStore()->flush();
        // Being able to read zero rows already shows that the file exists and opens with the new
        // key.
        QCOMPARE(query(path, QStringLiteral("SELECT count(*) FROM messages"), testKey('n')), QStringList{"0"});
        QCOMPARE(query(path, QStringLiteral("SELECT count(*) FROM drafts"), testKey('n')), QStringList{"0"});
        // The same path no longer opens with the old key, so the file was replaced and not merely
        // emptied.
        QVERIFY(query(path, QStringLiteral("SELECT count(*) FROM messages")).first().startsWith("failure 26"));
        // The rooms on screen stay; new messages are kept under the new key.
        QCOMPARE(bodies(reader.chat->room(room.id())), QStringList{"지워질 말"});
        runTask(writer.chat->send(room, QStringLiteral("새로 남는 말")));
        QVERIFY(waitUntil([&] { return messageCount(*reader.chat, room.id()) == 2; }));
        reader.chat->historyStore()->flush();
        // Asks only whether the new message is among the stored ones; how much of the room shown
        // on screen is written along with it is left open.
        QVERIFY(query(path, QStringLiteral("SELECT body FROM messages"), testKey('n')).contains(QStringLiteral("새로 남는 말")));

        // Without a new key (logout with clearing): nothing is kept at all.
        reader.chat->clearLocalHistory();
        // Without a key there is no new store to open: the old file goes, and the running service
        // carries on without one.
        QVERIFY(!reader.chat->historyStore());
        QVERIFY(!QFileInfo::exists(path));
        runTask(writer.chat->close());
        runTask(reader.chat->close());
    }

    // Logout leaves the store for the next sign-in; deleting the account removes it.
    void logoutKeepsDeletionRemoves()
    {
        const QString folder = _folder.filePath(QStringLiteral("account"));
        const Session session = signedUpUser(*_server, uniqueName(QStringLiteral("hsdel")), testPassword);
        const QString path = HistoryStore::fileFor(folder, session.userId);
        ChatUser user = startUser(*_server, session, settingsWithStore(folder));
        runTask(user.chat->close()); // what logout does to the service
        // The file must still be there and hold something, or the next sign-in would start from
        // nothing.
        QVERIFY(QFileInfo(path).size() > 0);
        user.chat.reset();

        auto again = std::make_unique<ChatService>(settingsWithStore(folder));
        runTask(again->start(session));
        // The store must be open again at this point, so that its absence after the deletion is
        // the work of deleteAccount.
        QVERIFY(again->historyStore());
        // Runs with the store open: the service has to let go of it before the file can be
        // removed.
        runTask(again->deleteAccount(testPassword));
        QVERIFY(!again->historyStore());
        QVERIFY(!QFileInfo::exists(path));
        // The write-ahead log can hold the newest messages, so removing the main file alone would
        // leave part of the history behind.
        QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")));
        QVERIFY(!HistoryStore::exists(folder, session.userId));
    }
};

// No GUI is needed, but timers, sockets and coroutines depend on the event loop of the core
// application.
QTEST_GUILESS_MAIN(HistoryTest)
#include "tst_history.moc"

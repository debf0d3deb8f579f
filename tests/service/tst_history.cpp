// The local history against a real quillo-server and real SQLite files: rooms readable from the
// store while the service is down, the merge when it comes back, scrolling back through a long
// room, damaged or foreign store files, and what logout and account deletion do to the file.

#include "ChatFixture.h"

#include "diagnostics/Diagnostics.h"
#include "service/chat/HistoryStore.h"
#include "service/chat/RoomData.h"

#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace quillo;
using namespace quillo::service;
using namespace quillo::test;

namespace {

// Runs `sql` on the file in a connection of its own; the first column of each row.
QStringList query(const QString &path, const QString &sql)
{
    QStringList values;
    const QString name = QStringLiteral("probe_") + QString::number(quintptr(&values));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(sql);
            while (q.next())
                values << q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return values;
}

QStringList bodies(const ChatRoom &room)
{
    QStringList list;
    for (const ChatMessage &m : room.messages())
        list << (m.deleted ? QStringLiteral("(삭제)") : m.body);
    return list;
}

bool idsUnique(const ChatRoom &room)
{
    QSet<QString> ids;
    for (const ChatMessage &m : room.messages())
        ids.insert(m.id);
    return ids.size() == room.messages().size();
}

QByteArray logText()
{
    QStringList lines;
    for (const auto &entry : diagnostics::Diagnostics::instance().entries())
        lines << entry.toString();
    return lines.join(QLatin1Char('\n')).toUtf8();
}

int historyEntries()
{
    int count = 0;
    for (const auto &entry : diagnostics::Diagnostics::instance().entries())
        count += entry.where == QStringLiteral("대화 기록") && entry.kind == diagnostics::DiagKind::error;
    return count;
}

QCoro::Task<> sendTexts(ChatService &chat, ChatRoom room, QString prefix, int from, int to)
{
    for (int i = from; i <= to; ++i)
        co_await chat.send(room, prefix + QString::number(i));
}

} // namespace

class HistoryTest : public QObject {
    Q_OBJECT

private:
    ChatSettings settingsWithStore(const QString &folder, int keep = 5000)
    {
        ChatSettings settings = chatSettings(*_server);
        settings.historyFolder = folder;
        settings.historyKeep = keep;
        return settings;
    }

    std::unique_ptr<ServerProcess> _server;
    QTemporaryDir _folder;

private slots:
    void initTestCase()
    {
        _server = std::make_unique<ServerProcess>();
        QVERIFY2(_server->start(), _server->output().constData());
        ServerStatus::instance().setBaseUrl(baseOf(*_server));
    }

    void init() { diagnostics::Diagnostics::instance().clear(); }

    // Read offline from the store, then merged with what happened meanwhile once the service is back.
    void readableOfflineThenMerged()
    {
        const QString folder = _folder.filePath(QStringLiteral("offline"));
        ChatUser owner = startUser(*_server, QStringLiteral("hsown"));
        const Session readerSession = signedUpUser(*_server, uniqueName(QStringLiteral("hsrd")), testPassword);
        ChatUser reader = startUser(*_server, readerSession, settingsWithStore(folder));
        // The store writes what the service announces; a room whose join is still running is not
        // announced yet, even when its first messages are in.
        QSet<QString> announced;
        QObject::connect(reader.chat.get(), &ChatService::updates, reader.chat.get(),
                         [&announced](const ChatRoom &room) { announced.insert(room.id()); });
        befriend(owner, reader);
        const ChatRoom kept = runTask(owner.chat->createGroup(QStringLiteral("남는 방"), {reader.id()}));
        const ChatRoom kicked = runTask(owner.chat->createGroup(QStringLiteral("나갈 방"), {reader.id()}));
        runTask(sendTexts(*owner.chat, kept, QStringLiteral("첫 "), 1, 5));
        runTask(owner.chat->send(kicked, QStringLiteral("곧 사라질 방")));
        QVERIFY(waitUntil([&] {
            const ChatRoom a = reader.chat->room(kept.id());
            const ChatRoom b = reader.chat->room(kicked.id());
            return a && b && a.messages().size() == 5 && b.messages().size() == 1 && announced.contains(kept.id())
                && announced.contains(kicked.id());
        }));
        runTask(reader.chat->close());
        const QString path = HistoryStore::fileFor(folder, reader.id());
        QCOMPARE(QFileInfo(path).permissions() & 0x7777,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QCOMPARE(QFileInfo(folder).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                               | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        reader.chat.reset();

        // While the reader is away: new messages, one deleted for everyone, removed from a room.
        runTask(sendTexts(*owner.chat, kept, QStringLiteral("다음 "), 6, 8));
        const ChatRoom ownerKept = owner.chat->room(kept.id());
        QVERIFY(waitUntil([&] { return ownerKept.messages().size() == 8; }));
        const ChatMessage second = ownerKept.messages().at(1);
        runTask(owner.chat->deleteForEveryone(ownerKept, second));
        runTask(owner.chat->kickFromGroup(owner.chat->room(kicked.id()), reader.id()));

        // The service is down: the stored rooms and messages are there before and without it.
        _server->kill();
        auto offline = std::make_unique<ChatService>(settingsWithStore(folder));
        QSignalSpy updates(offline.get(), &ChatService::updates);
        runTask(offline->start(readerSession));
        QVERIFY(updates.count() >= 2);
        QVERIFY(!offline->isConnected());
        QCOMPARE(offline->rooms().size(), 2);
        QCOMPARE(bodies(offline->room(kept.id())),
                 (QStringList{"첫 1", "첫 2", "첫 3", "첫 4", "첫 5"}));
        QCOMPARE(offline->room(kicked.id()).messages().size(), 1);
        QVERIFY(!offline->me().name.isEmpty());

        // Back: the sync merges by id, applies the deletion and drops the room the reader left.
        QVERIFY2(_server->restart(), _server->output().constData());
        QVERIFY(waitUntil([&] {
            const ChatRoom room = offline->room(kept.id());
            return offline->isConnected() && room && room.messages().size() == 8 && room.messages().at(1).deleted
                && !offline->room(kicked.id());
        }, 30000));
        const ChatRoom merged = offline->room(kept.id());
        QVERIFY(idsUnique(merged));
        QCOMPARE(bodies(merged), (QStringList{"첫 1", "(삭제)", "첫 3", "첫 4", "첫 5", "다음 6", "다음 7", "다음 8"}));
        QVERIFY(waitUntil([&] { return !offline->friends().isEmpty(); }));
        runTask(offline->close());
        QCOMPARE(query(path, QStringLiteral("SELECT id FROM rooms")), QStringList{kept.id()});
        QCOMPARE(query(path, QStringLiteral("SELECT count(*) FROM messages")), QStringList{"8"});
        QCOMPARE(query(path, QStringLiteral("SELECT body FROM messages WHERE deleted = 1")), QStringList{""});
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
        runTask(sendTexts(*writer.chat, room, QStringLiteral("m"), 1, 1000), 300000);
        QVERIFY(waitUntil([&] { return reader.chat->room(room.id()).messages().size() == 1000; }));
        runTask(writer.chat->close());
        runTask(reader.chat->close());
        reader.chat.reset();

        auto chat = std::make_unique<ChatService>(settingsWithStore(folder, 700));
        runTask(chat->start(readerSession));
        runTask(chat->syncRooms());
        ChatRoom shown = chat->room(room.id());
        QVERIFY(shown);
        QCOMPARE(shown.messages().size(), 100);
        QList<int> pages;
        while (chat->hasOlder(shown)) {
            const int added = runTask(chat->loadOlder(shown));
            if (added == 0)
                break;
            pages << added;
            QVERIFY(pages.size() <= 10);
        }
        QCOMPARE(pages, QList<int>(9, 100));
        QCOMPARE(runTask(chat->loadOlder(shown)), 0);
        QVERIFY(!chat->hasOlder(shown));
        QCOMPARE(shown.messages().size(), 1000);
        QVERIFY(idsUnique(shown));
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(shown.messages().at(i).body, QStringLiteral("m") + QString::number(i + 1));
        runTask(chat->close());
        // Bounded: the newest 700 stay on disk.
        const QString path = HistoryStore::fileFor(folder, readerSession.userId);
        QCOMPARE(query(path, QStringLiteral("SELECT count(*) FROM messages")), QStringList{"700"});
        QCOMPARE(query(path, QStringLiteral("SELECT body FROM messages ORDER BY time_ms, seq LIMIT 1")),
                 QStringList{"m301"});
        chat.reset();

        // Without the service the store answers, in pages, down to what it keeps.
        _server->kill();
        chat = std::make_unique<ChatService>(settingsWithStore(folder, 700));
        runTask(chat->start(readerSession));
        shown = chat->room(room.id());
        QCOMPARE(shown.messages().size(), 100);
        QCOMPARE(shown.messages().first().body, QStringLiteral("m901"));
        QCOMPARE(runTask(chat->loadOlder(shown)), 100);
        QCOMPARE(shown.messages().first().body, QStringLiteral("m801"));
        for (int i = 0; i < 5; ++i)
            runTask(chat->loadOlder(shown));
        QCOMPARE(shown.messages().size(), 700);
        QCOMPARE(shown.messages().first().body, QStringLiteral("m301"));
        QVERIFY(failureOf(chat->loadOlder(shown)) != nullptr); // the rest is the service's to give
        QVERIFY(idsUnique(shown));

        // The service back: the rest comes from its history.
        QVERIFY2(_server->restart(), _server->output().constData());
        QVERIFY(waitUntil([&] { return chat->isConnected(); }, 30000));
        while (runTask(chat->loadOlder(shown)) > 0) {
        }
        QCOMPARE(shown.messages().size(), 1000);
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
        QTest::newRow("before the bound") << "사과" << true << QStringList{"e", "b", "a"};
        QTest::newRow("case beyond ASCII") << "привет" << false << QStringList{"c"};
        QTest::newRow("file name") << "보고서" << false << QStringList{"f"};
        QTest::newRow("file name bounded out") << "보고서" << true << QStringList{};
        QTest::newRow("percent is literal") << "%" << false << QStringList{"d"};
        QTest::newRow("underscore is literal") << "a_b" << false << QStringList{};
        QTest::newRow("quote") << "'" << false << QStringList{"d"};
        QTest::newRow("sticker id is no text") << "cat" << false << QStringList{};
        QTest::newRow("deleted body") << "비밀" << false << QStringList{};
    }

    void findInStore()
    {
        QFETCH(QString, words);
        QFETCH(bool, bounded);
        QFETCH(QStringList, ids);
        const QString folder = _folder.filePath(QStringLiteral("find"));
        auto store = HistoryStore::open(folder, QStringLiteral("finder"), 5000);
        QVERIFY(store);
        ChatRoom room(QStringLiteral("room-1"), true, QString());
        ChatRoom other(QStringLiteral("room-2"), true, QString());
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
        struct Row {
            const char *id, *t, *body, *name;
            bool deleted;
        };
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
            if (*rows[i].name)
                m.extra.insert(m.t == QLatin1String("file") ? QStringLiteral("name") : QStringLiteral("id"),
                               QString::fromUtf8(rows[i].name));
            m.deleted = rows[i].deleted;
            m.time = start.addSecs(i);
            room._data().insertMessage(m);
        }
        ChatMessage elsewhere;
        elsewhere.id = QStringLiteral("elsewhere");
        elsewhere.t = QStringLiteral("text");
        elsewhere.body = QStringLiteral("사과 셋 ПРИВЕТ");
        elsewhere.time = start;
        other._data().insertMessage(elsewhere);
        store->touch(room);
        store->touch(other);
        store->flush();

        const std::optional<ChatMessage> bound =
            bounded ? std::optional<ChatMessage>(room.messages().last()) : std::nullopt;
        QCOMPARE(store->find(room.id(), words, bound), ids);
        store.reset();
        HistoryStore::remove(folder, QStringLiteral("finder"));
    }

    // Store files that cannot serve the account: the service alone, one log entry, a fresh store.
    void unusableStoreFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("rebuilt");
        QTest::newRow("corrupted") << "corrupted" << true;
        QTest::newRow("newer version") << "newer" << true;
        QTest::newRow("other account") << "other" << true;
        QTest::newRow("locked by another program") << "locked" << false;
    }

    void unusableStoreFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, rebuilt);
        const QString folder = _folder.filePath(QStringLiteral("bad-") + kind);
        ChatUser friendUser = startUser(*_server, QStringLiteral("hsfr"));
        const Session session = signedUpUser(*_server, uniqueName(QStringLiteral("hsbad")), testPassword);
        ChatUser user = startUser(*_server, session, chatSettings(*_server));
        befriend(friendUser, user);
        const ChatRoom room = runTask(friendUser.chat->createGroup(QStringLiteral("진짜 방"), {user.id()}));
        runTask(friendUser.chat->send(room, QStringLiteral("서버의 메시지")));
        runTask(user.chat->close());
        user.chat.reset();

        // Another account's store, renamed to this user's file name.
        const QString path = HistoryStore::fileFor(folder, session.userId);
        {
            const QString otherFolder = _folder.filePath(QStringLiteral("other-") + kind);
            {
                auto other = HistoryStore::open(otherFolder, QStringLiteral("someone-else"), 100);
                ChatRoom foreign(QStringLiteral("foreign-room"), true, QStringLiteral("g"));
                ChatMessage message;
                message.id = QStringLiteral("foreign-1");
                message.seq = 1;
                message.t = QStringLiteral("text");
                message.body = QStringLiteral("남의 메시지");
                message.time = QDateTime::currentDateTimeUtc();
                foreign._data().insertMessage(message);
                other->saveMe(Person{QStringLiteral("someone-else")});
                other->touch(foreign);
                other->flush();
            }
            QDir().mkpath(folder);
            QVERIFY(QFile::copy(HistoryStore::fileFor(otherFolder, QStringLiteral("someone-else")), path));
        }
        std::unique_ptr<QSqlDatabase> holder;
        const QString holderName = QStringLiteral("holder_") + kind;
        if (kind == QLatin1String("corrupted")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(0);
            file.write(QByteArray(4096, '\x5a'));
        } else if (kind == QLatin1String("newer")) {
            query(path, QStringLiteral("PRAGMA user_version = 99"));
        } else if (kind == QLatin1String("locked")) {
            holder = std::make_unique<QSqlDatabase>(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holderName));
            holder->setDatabaseName(path);
            QVERIFY(holder->open());
            QSqlQuery lock(*holder);
            QVERIFY(lock.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE")));
            QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        }

        auto chat = std::make_unique<ChatService>(settingsWithStore(folder));
        runTask(chat->start(session));
        runTask(chat->syncRooms());
        QVERIFY2(historyEntries() == 1, logText().constData());
        QVERIFY(!chat->room(QStringLiteral("foreign-room")));
        QCOMPARE(chat->rooms().size(), 1);
        QCOMPARE(bodies(chat->room(room.id())), QStringList{"서버의 메시지"});
        QCOMPARE(chat->historyStore() != nullptr, rebuilt);
        runTask(chat->close());
        chat.reset();
        if (holder) {
            holder->rollback();
            holder->close();
            holder.reset();
            QSqlDatabase::removeDatabase(holderName);
        }
        if (rebuilt) {
            QVERIFY(QFileInfo::exists(path + QStringLiteral(".bad")));
            QCOMPARE(query(path, QStringLiteral("SELECT value FROM meta WHERE key = 'user_id'")),
                     QStringList{session.userId});
            QCOMPARE(query(path, QStringLiteral("SELECT body FROM messages")), QStringList{"서버의 메시지"});
        } else {
            QCOMPARE(query(path, QStringLiteral("SELECT body FROM messages")), QStringList{"남의 메시지"});
        }
        runTask(friendUser.chat->close());
    }

    // Logout leaves the store for the next sign-in; deleting the account removes it.
    void logoutKeepsDeletionRemoves()
    {
        const QString folder = _folder.filePath(QStringLiteral("account"));
        const Session session = signedUpUser(*_server, uniqueName(QStringLiteral("hsdel")), testPassword);
        const QString path = HistoryStore::fileFor(folder, session.userId);
        ChatUser user = startUser(*_server, session, settingsWithStore(folder));
        runTask(user.chat->close()); // what logout does to the service
        QVERIFY(QFileInfo(path).size() > 0);
        user.chat.reset();

        auto again = std::make_unique<ChatService>(settingsWithStore(folder));
        runTask(again->start(session));
        QVERIFY(again->historyStore());
        runTask(again->deleteAccount(testPassword));
        QVERIFY(!again->historyStore());
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")));
        QVERIFY(!HistoryStore::exists(folder, session.userId));
    }
};

QTEST_GUILESS_MAIN(HistoryTest)
#include "tst_history.moc"

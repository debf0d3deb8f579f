// Start with and without the local history: a real quillo-server holds 200 rooms of one user;
// the time from ChatService::start to the home screen's room list painted with every room, first
// without a store (start waits for the full sync), then from the store (the sync runs behind).
// Then the store's size on disk with 200 rooms x 1,000 messages, and a search of one room's stored
// messages and of all rooms' messages. The store is encrypted (SQLCipher) as the app keeps it.
//
//   bench_history_start [rooms] [messages per room in the store] [runs]
#include "HomeFixture.h"
#include "QuilloAssets.h"
#include "diagnostics/Async.h"
#include "prefs/AppPrefs.h"
#include "service/CharacterCatalog.h"
#include "service/chat/CipherDb.h"
#include "service/chat/HistoryStore.h"
#include "service/chat/RoomData.h"
#include "ui/home/HomePage.h"
#include "ui/home/RoomListModel.h"
#include "ui/kit/Theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace quillo;
using quillo::test::Account;
using quillo::test::HomeServer;
using quillo::test::HomeWindow;
using quillo::test::runTask;
using quillo::test::spin;

namespace {

qint64 onDisk(const QString &path)
{
    qint64 bytes = 0;
    for (const char *suffix : {"", "-wal", "-shm"})
        bytes += QFileInfo(path + QLatin1String(suffix)).size();
    return bytes;
}

// From start to the room list painted with `rooms` rows; the service stays with the account.
qint64 startToPainted(Account &account, const service::ChatSettings &settings, int rooms, int &rows)
{
    if (account.chat) {
        runTask(account.chat->close());
        account.chat.reset();
    }
    spin(300);
    QElapsedTimer clock;
    clock.start();
    account.chat = std::make_unique<service::ChatService>(settings);
    runTask(account.chat->start(account.session));
    qint64 painted = -1;
    {
        HomeWindow window(account);
        for (int i = 0; i < 2000 && painted < 0; ++i) {
            QCoreApplication::processEvents();
            window.window.grab();
            rows = window.home->roomModel()->rowCount();
            if (rows >= rooms)
                painted = clock.elapsed();
            else
                spin(5);
        }
        // Whatever the sync still does behind the screen finishes before the next run.
        runTask(account.chat->syncRooms(), 600000);
    }
    return painted;
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int rooms = argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    const int stored = argc > 2 ? QByteArray(argv[2]).toInt() : 1000;
    const int runs = argc > 3 ? QByteArray(argv[3]).toInt() : 3;
    assets::init();
    ui::applyTheme(app);
    QTemporaryDir dir;
    runTask(prefs::AppPrefs::load(dir.filePath(QStringLiteral("prefs.ini"))));
    runTask(service::CharacterCatalog::instance().loadBundled());

    HomeServer server;
    if (!server.start()) {
        std::fprintf(stderr, "server did not start: %s\n", server.output().constData());
        return 1;
    }
    QElapsedTimer setup;
    setup.start();
    auto reader = server.signUp(QStringLiteral("reader01"), QStringLiteral("읽는이"));
    auto writer = server.signUp(QStringLiteral("writer02"), QStringLiteral("쓰는이"), QStringLiteral("C02"));
    runTask(writer->chat->addFriend(reader->kelId));
    runTask(reader->chat->loadFriends());
    runTask(reader->chat->acceptFriend(writer->id()));
    runTask(writer->chat->loadFriends());
    service::NakamaClient client(server.baseUrl(), server.serverKey());
    for (int i = 0; i < rooms; ++i) {
        const QJsonObject payload{{"title", QStringLiteral("모임 %1").arg(i + 1)}, {"members", QJsonArray{reader->id()}}};
        runTask(client.rpc(writer->session, QStringLiteral("chat_group_create"), payload, 10000));
    }
    runTask(writer->chat->syncRooms());
    for (const service::ChatRoom &room : writer->chat->rooms())
        runTask(writer->chat->send(room, QStringLiteral("오늘 저녁에 시간 되면 같이 밥 먹자")));
    runTask(writer->chat->close());
    std::printf("set-up: %d rooms in %.1f s\n", rooms, setup.elapsed() / 1000.0);

    service::ChatSettings plain = HomeServer::settingsFor(server.baseUrl(), server.serverKey());
    service::ChatSettings withStore = plain;
    withStore.historyFolder = dir.filePath(QStringLiteral("history"));
    withStore.historyKey = service::cipherdb::Database::makeKey();

    int rows = 0;
    QList<qint64> bare;
    for (int i = 0; i < runs; ++i)
        bare << startToPainted(*reader, plain, rooms, rows);
    std::printf("without a store: start -> room list painted (%d rows): median %lld ms of %d runs\n", rows,
                static_cast<long long>(median(bare)), runs);

    // The store of a first sign-in, then filled up to `stored` messages in each room.
    startToPainted(*reader, withStore, rooms, rows);
    runTask(reader->chat->close());
    reader->chat.reset();
    const QString path = service::HistoryStore::fileFor(withStore.historyFolder, reader->id());
    {
        auto store = service::HistoryStore::open(withStore.historyFolder, reader->id(), withStore.historyKey, 5000);
        service::StoredHistory history = store->load(stored);
        const QDateTime first = QDateTime::currentDateTimeUtc().addDays(-30);
        for (service::ChatRoom &room : history.rooms) {
            service::RoomData &data = room._data();
            const qint64 have = data.messages.size();
            for (qint64 i = 1; i + have <= stored; ++i) {
                service::ChatMessage m;
                m.id = QStringLiteral("%1-old-%2").arg(room.id()).arg(i);
                m.seq = 0;
                m.senderId = writer->id();
                m.senderName = QStringLiteral("writer02");
                m.t = QStringLiteral("text");
                m.body = QStringLiteral("메시지 %1 — 오늘 저녁에 시간 되면 같이 밥 먹자. 장소는 학교 앞 분식집 어때?").arg(i);
                m.time = first.addSecs(i * 60);
                data.insertMessage(m);
            }
            store->touch(room);
        }
        store->flush();
    }
    qint64 messagesStored = 0;
    {
        auto store = service::HistoryStore::open(withStore.historyFolder, reader->id(), withStore.historyKey, 5000);
        for (const service::ChatRoom &room : store->load(stored).rooms)
            messagesStored += room.messages().size();
    }
    std::printf("store: %d rooms, %lld messages, %.1f MiB on disk (%.0f bytes per message)\n", rooms,
                static_cast<long long>(messagesStored), onDisk(path) / 1048576.0,
                double(onDisk(path)) / std::max<qint64>(1, messagesStored));

    // Ctrl+F over the stored messages of one room: every message a hit, then none.
    {
        auto store = service::HistoryStore::open(withStore.historyFolder, reader->id(), withStore.historyKey, 5000);
        const QString roomId = store->load(1).rooms.value(0).id();
        for (const char *words : {"분식집", "없는 말"}) {
            QList<qint64> times;
            qsizetype hits = 0;
            for (int i = 0; i < std::max(runs, 5); ++i) {
                QElapsedTimer clock;
                clock.start();
                hits = store->find(roomId, QString::fromUtf8(words), std::nullopt).size();
                times << clock.nsecsElapsed() / 1000;
            }
            std::printf("store search of one room (%d messages) for \"%s\": %lld hits, median %.1f ms\n", stored, words,
                        static_cast<long long>(hits), median(times) / 1000.0);
        }
        // Ctrl+Shift+F over every room: the newest 100 hits; none, matched by SQLite; none, with a
        // letter whose case SQLite does not fold, matched by the store.
        for (const char *words : {"분식집", "없는 말", "Ünknown"}) {
            QList<qint64> times;
            qsizetype hits = 0;
            for (int i = 0; i < std::max(runs, 5); ++i) {
                QElapsedTimer clock;
                clock.start();
                hits = runTask(store->findAll(QString::fromUtf8(words), 100)).size();
                times << clock.nsecsElapsed() / 1000;
            }
            std::printf("store search of all %d rooms (%lld messages) for \"%s\": %lld hits, median %.1f ms\n", rooms,
                        static_cast<long long>(messagesStored), words, static_cast<long long>(hits),
                        median(times) / 1000.0);
        }
    }

    QList<qint64> fromStore;
    for (int i = 0; i < runs; ++i)
        fromStore << startToPainted(*reader, withStore, rooms, rows);
    std::printf("from the store: start -> room list painted (%d rows): median %lld ms of %d runs (goal < 300 ms)\n",
                rows, static_cast<long long>(median(fromStore)), runs);
    runTask(reader->chat->close());
    return 0;
}

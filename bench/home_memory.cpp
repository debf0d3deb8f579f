// Memory of the app signed in with many rooms: a real quillo-server is filled with 200 rooms of
// 100 messages each (by a child process, so that its garbage stays out of the figures), then this
// process signs in, syncs everything and shows the home screen at 1200 × 800.
//   bench_home_memory [ROOMS] [MESSAGES]
// Prints the resident set size before sign-in, after the sync and with the home screen shown.
#include "HomeFixture.h"

#include "diagnostics/Diagnostics.h"
#include "prefs/AppPrefs.h"
#include "service/CharacterCatalog.h"
#include "ui/home/HomePage.h"
#include "ui/home/RoomListModel.h"
#include "ui/kit/Theme.h"

#include "QuilloAssets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <vector>

using namespace quillo;
using quillo::test::Account;
using quillo::test::HomeServer;
using quillo::test::runTask;

namespace {

// "VmRSS" or "VmHWM" of this process, in KiB.
long statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').first().toLong();
    }
    return -1;
}

double mib(long kib) { return kib / 1024.0; }

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Sends `count` messages into each room, a few rooms at a time.
QCoro::Task<> fill(service::ChatService *chat, QList<service::ChatRoom> rooms, int count)
{
    for (int i = 0; i < count; ++i) {
        for (const service::ChatRoom &room : rooms)
            co_await chat->send(room, QStringLiteral("메시지 %1 — 오늘 저녁에 시간 되면 같이 밥 먹자. 장소는 학교 앞 분식집 어때?").arg(i + 1));
    }
}

int seed(const QString &base, const QString &key, const QString &outbox, int rooms, int messages)
{
    service::ServerStatus::instance().setBaseUrl(base);
    auto reader = HomeServer::signUpAt(base, key, outbox, QStringLiteral("reader01"), QStringLiteral("읽는이"));
    auto writer = HomeServer::signUpAt(base, key, outbox, QStringLiteral("writer02"), QStringLiteral("쓰는이"), QStringLiteral("C02"));
    runTask(writer->chat->addFriend(reader->kelId));
    runTask(reader->chat->loadFriends());
    runTask(reader->chat->acceptFriend(writer->id()));
    runTask(writer->chat->loadFriends());
    runTask(reader->chat->openDirect(writer->id()));
    runTask(reader->chat->close());
    // An empty one-to-one room shows only to whoever opened it, so the writer opens it too.
    QList<service::ChatRoom> all{runTask(writer->chat->openDirect(reader->id()))};
    for (int i = 1; i < rooms; ++i)
        all.append(runTask(writer->chat->createGroup(QStringLiteral("모임 %1").arg(i), {reader->id()})));
    std::fprintf(stderr, "seed: %d rooms\n", int(all.size()));
    // Eight rooms at a time keep the socket busy without a queue of thousands.
    constexpr int lanes = 8;
    std::vector<QCoro::Task<>> running;
    for (int lane = 0; lane < lanes; ++lane) {
        QList<service::ChatRoom> mine;
        for (int i = lane; i < all.size(); i += lanes)
            mine.append(all.at(i));
        running.push_back(fill(writer->chat.get(), mine, messages));
    }
    for (QCoro::Task<> &task : running)
        runTask(std::move(task), 30 * 60 * 1000);
    std::fprintf(stderr, "seed: %d messages\n", int(all.size()) * messages);
    runTask(writer->chat->close());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 2 && qstrcmp(argv[1], "--seed") == 0) {
        QCoreApplication app(argc, argv);
        const QStringList args = app.arguments();
        try {
            return seed(args.at(2), args.at(3), args.at(4), args.at(5).toInt(), args.at(6).toInt());
        } catch (const std::exception &error) {
            for (const auto &entry : diagnostics::Diagnostics::instance().entries())
                std::fprintf(stderr, "%s\n", qPrintable(entry.toString()));
            std::fprintf(stderr, "seed: %s\n", error.what());
            return 1;
        }
    }

    QApplication app(argc, argv);
    const int rooms = argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    const int messages = argc > 2 ? QByteArray(argv[2]).toInt() : 100;
    assets::init();
    ui::applyTheme(app);
    QTemporaryDir prefsDir;
    runTask(prefs::AppPrefs::load(prefsDir.filePath(QStringLiteral("prefs.ini"))));
    runTask(service::CharacterCatalog::instance().loadBundled());

    HomeServer server;
    if (!server.start()) {
        std::fprintf(stderr, "server did not start: %s\n", server.output().constData());
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    QProcess seeder;
    seeder.setProcessChannelMode(QProcess::ForwardedChannels);
    seeder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--seed"), server.baseUrl(), server.serverKey(), server.outbox(),
                  QString::number(rooms), QString::number(messages)});
    // Waiting in an event loop keeps reading the server's log; a blocked wait would let its pipe
    // fill and stall the server.
    QEventLoop seeding;
    QObject::connect(&seeder, &QProcess::finished, &seeding, &QEventLoop::quit);
    if (seeder.state() != QProcess::NotRunning)
        seeding.exec();
    if (seeder.exitStatus() != QProcess::NormalExit || seeder.exitCode() != 0) {
        std::fprintf(stderr, "seeding failed\n");
        return 1;
    }
    std::printf("seeded %d rooms x %d messages in %.1f s\n", rooms, messages, clock.elapsed() / 1000.0);

    settle(200);
    const long before = statusKiB("VmRSS:");
    clock.restart();
    auto reader = HomeServer::signInAt(server.baseUrl(), server.serverKey(), QStringLiteral("reader01"));
    const qint64 startMs = clock.elapsed();
    int loaded = 0;
    qint64 unread = 0;
    for (const service::ChatRoom &room : reader->chat->rooms()) {
        loaded += int(room.messages().size());
        unread += room.unreadFor(reader->id());
    }
    settle(500);
    const long synced = statusKiB("VmRSS:");

    clock.restart();
    {
        quillo::test::HomeWindow window(*reader);
        QCoreApplication::processEvents();
        window.window.grab();
        const qint64 shownMs = clock.elapsed();
        settle(1000);
        for (int tab : {0, 1, 2, 3, 1}) {
            window.home->select(tab);
            window.window.grab();
        }
        settle(500);
        const long shown = statusKiB("VmRSS:");
        const long peak = statusKiB("VmHWM:");
        std::printf("rooms %d, messages loaded %d, unread %lld, rows %d\n", int(reader->chat->rooms().size()), loaded,
                    static_cast<long long>(unread), window.home->roomModel()->rowCount());
        std::printf("start (sign-in, sync, history): %lld ms; home screen first frame: %lld ms\n",
                    static_cast<long long>(startMs), static_cast<long long>(shownMs));
        std::printf("RSS before sign-in   %7.1f MiB\n", mib(before));
        std::printf("RSS after the sync   %7.1f MiB\n", mib(synced));
        std::printf("RSS with home shown  %7.1f MiB (goal <= 120 MiB)\n", mib(shown));
        std::printf("peak RSS             %7.1f MiB\n", mib(peak));
    }
    runTask(reader->chat->close());
    return 0;
}

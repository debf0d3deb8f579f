// Messages arriving in an open room: the UI thread's time per arriving message, in a room of 100
// loaded messages and in one of 5,000. A real quillo-server; the reader is this process, signed
// in with its encrypted history as the app is, home screen at 1200 × 800 with the room open; the
// writer is a child process that sends 100 messages at 20 a second. The UI thread's CPU time over
// the arrivals, less what it spends idle over as long, divided by the messages.
//   bench_chat_arrivals [MESSAGES_IN_THE_BIG_ROOM] [ARRIVING] [PER_SECOND]
#include "HomeFixture.h"

#include "QuilloAssets.h"
#include "diagnostics/Diagnostics.h"
#include "prefs/AppPrefs.h"
#include "service/CharacterCatalog.h"
#include "ui/chat/ChatPage.h"
#include "ui/chat/MessageModel.h"
#include "ui/chat/OpenRoom.h"
#include "ui/kit/Theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

using namespace quillo;
using quillo::test::Account;
using quillo::test::HomeServer;
using quillo::test::HomeWindow;
using quillo::test::runTask;
using quillo::test::spin;

namespace {

// CPU time of the calling thread, in milliseconds.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

QString line(int i)
{
    return QStringLiteral("메시지 %1 — 오늘 저녁에 시간 되면 같이 밥 먹자. 장소는 학교 앞 분식집 어때?").arg(i + 1);
}

// The writer: signs in, then sends `count` messages into the room, eight at a time when
// `perSecond` is 0, else at that pace once a line arrives on its standard input.
int write(const QStringList &args)
{
    const QString base = args.at(2), key = args.at(3), kelId = args.at(4), roomId = args.at(5);
    const int count = args.at(6).toInt();
    const int perSecond = args.at(7).toInt();
    service::ServerStatus::instance().setBaseUrl(base);
    auto writer = HomeServer::signInAt(base, key, kelId);
    const service::ChatRoom room = writer->chat->room(roomId);
    if (!room) {
        std::fprintf(stderr, "writer: no room %s\n", qPrintable(roomId));
        return 1;
    }
    std::vector<QCoro::Task<>> sending;
    if (perSecond <= 0) {
        constexpr int lanes = 8;
        auto lane = [](service::ChatService *chat, service::ChatRoom room, int from, int count) -> QCoro::Task<> {
            for (int i = from; i < count; i += lanes)
                co_await chat->send(room, line(i));
        };
        for (int i = 0; i < lanes; ++i)
            sending.push_back(lane(writer->chat.get(), room, i, count));
    } else {
        std::printf("ready\n");
        std::fflush(stdout);
        std::string go;
        std::getline(std::cin, go);
        // On a clock, not after each answer: the pace is the reader's load, not the writer's.
        for (int i = 0; i < count; ++i) {
            sending.push_back(writer->chat->send(room, line(i)));
            spin(1000 / perSecond);
        }
    }
    for (QCoro::Task<> &task : sending)
        runTask(std::move(task), 30 * 60 * 1000);
    runTask(writer->chat->close());
    return 0;
}

bool runChild(QProcess &child)
{
    QEventLoop waiting;
    QObject::connect(&child, &QProcess::finished, &waiting, &QEventLoop::quit);
    if (child.state() != QProcess::NotRunning)
        waiting.exec();
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

QStringList writerArgs(const HomeServer &server, const QString &roomId, int count, int perSecond)
{
    return {QStringLiteral("--write"), server.baseUrl(), server.serverKey(), QStringLiteral("writer02"), roomId,
            QString::number(count), QString::number(perSecond)};
}

int fromWriter(const service::ChatRoom &room, const QString &writerId)
{
    int count = 0;
    for (const service::ChatMessage &message : room.messages())
        count += message.senderId == writerId;
    return count;
}

struct Figures {
    int loaded = 0;
    double perMessageMs = 0;
    double idlePerSecondMs = 0;
    double seconds = 0;
};

// Opens the room on the home screen, loads all its history, then lets the writer send.
Figures measure(HomeServer &server, Account &reader, HomeWindow &window, const service::ChatRoom &room,
                const QString &writerId, int arriving, int perSecond)
{
    runTask(ui::openRoom(window.home, reader.chat.get(), room));
    QApplication::setActiveWindow(&window.window);
    spin(300);
    while (reader.chat->hasOlder(room))
        if (runTask(reader.chat->loadOlder(room)) == 0)
            break;
    spin(1500);
    Figures figures;
    figures.loaded = int(room.messages().size());

    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QCoreApplication::applicationFilePath(), writerArgs(server, room.id(), arriving, perSecond));
    QEventLoop ready;
    QObject::connect(&writer, &QProcess::readyReadStandardOutput, &ready, &QEventLoop::quit);
    QObject::connect(&writer, &QProcess::finished, &ready, &QEventLoop::quit);
    while (writer.state() != QProcess::NotRunning && !writer.canReadLine())
        ready.exec();

    // What the idle screen costs (the frame timer of animated pictures, the connection check).
    constexpr int idleMs = 3000;
    double cpu = threadCpuMs();
    spin(idleMs);
    figures.idlePerSecondMs = (threadCpuMs() - cpu) / (idleMs / 1000.0);

    const int before = fromWriter(room, writerId);
    QElapsedTimer clock;
    clock.start();
    cpu = threadCpuMs();
    writer.write("go\n");
    for (int i = 0; i < 60000 / 20 && fromWriter(room, writerId) < before + arriving; ++i)
        spin(20);
    // What the arrivals left behind (coalesced writes, read marks) runs before the clock stops.
    spin(1000);
    const double spent = threadCpuMs() - cpu;
    figures.seconds = clock.elapsed() / 1000.0;
    figures.perMessageMs = (spent - figures.idlePerSecondMs * figures.seconds) / arriving;
    if (fromWriter(room, writerId) < before + arriving)
        std::fprintf(stderr, "only %d of %d messages arrived\n", fromWriter(room, writerId) - before, arriving);
    runChild(writer);
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 8 && qstrcmp(argv[1], "--write") == 0) {
        QCoreApplication app(argc, argv);
        try {
            return write(app.arguments());
        } catch (const std::exception &error) {
            for (const auto &entry : diagnostics::Diagnostics::instance().entries())
                std::fprintf(stderr, "%s\n", qPrintable(entry.toString()));
            std::fprintf(stderr, "writer: %s\n", error.what());
            return 1;
        }
    }

    QApplication app(argc, argv);
    const int big = argc > 1 ? QByteArray(argv[1]).toInt() : 5000;
    const int arriving = argc > 2 ? QByteArray(argv[2]).toInt() : 100;
    const int perSecond = argc > 3 ? QByteArray(argv[3]).toInt() : 20;
    const int small = std::min(100, big);
    assets::init();
    ui::applyTheme(app);
    QTemporaryDir scratch;
    runTask(prefs::AppPrefs::load(scratch.filePath(QStringLiteral("prefs.ini"))));
    runTask(service::CharacterCatalog::instance().loadBundled());

    HomeServer server;
    if (!server.start()) {
        std::fprintf(stderr, "server did not start: %s\n", server.output().constData());
        return 1;
    }
    service::ChatRoom smallRoom, bigRoom;
    std::unique_ptr<Account> reader;
    QString writerId;
    {
        reader = server.signUp(QStringLiteral("reader01"), QStringLiteral("읽는이"));
        auto writer = server.signUp(QStringLiteral("writer02"), QStringLiteral("쓰는이"), QStringLiteral("C02"));
        writerId = writer->id();
        runTask(writer->chat->addFriend(reader->kelId));
        runTask(reader->chat->loadFriends());
        runTask(reader->chat->acceptFriend(writer->id()));
        runTask(writer->chat->loadFriends());
        bigRoom = runTask(writer->chat->openDirect(reader->id()));
        smallRoom = runTask(writer->chat->createGroup(QStringLiteral("작은 방"), {reader->id()}));
        runTask(writer->chat->close());
        runTask(reader->chat->close());
        reader->chat.reset();
    }
    QElapsedTimer clock;
    clock.start();
    for (const auto &[room, count] : {std::pair{bigRoom.id(), big}, std::pair{smallRoom.id(), small}}) {
        QProcess seeder;
        seeder.setProcessChannelMode(QProcess::ForwardedChannels);
        seeder.start(QCoreApplication::applicationFilePath(), writerArgs(server, room, count, 0));
        if (!runChild(seeder)) {
            std::fprintf(stderr, "seeding failed\n");
            return 1;
        }
    }
    std::printf("seeded rooms of %d and %d messages in %.1f s\n", big, small, clock.elapsed() / 1000.0);

    // The reader as the app keeps it: its history encrypted in a folder of its own.
    service::ChatSettings settings = HomeServer::settingsFor(server.baseUrl(), server.serverKey());
    settings.historyFolder = scratch.filePath(QStringLiteral("history"));
    settings.historyKey.resize(32);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(settings.historyKey.data()), 8);
    reader->chat = std::make_unique<service::ChatService>(settings);
    runTask(reader->chat->start(reader->session));
    HomeWindow window(*reader);
    spin(500);

    for (const QString &id : {smallRoom.id(), bigRoom.id()}) {
        const service::ChatRoom room = reader->chat->room(id);
        if (!room) {
            std::fprintf(stderr, "the reader has no room %s\n", qPrintable(id));
            return 1;
        }
        const Figures f = measure(server, *reader, window, room, writerId, arriving, perSecond);
        std::printf("%d messages arriving at %d/s in a room of %d loaded messages: UI thread %.2f ms per message "
                    "(idle %.1f ms/s, %.1f s)\n",
                    arriving, perSecond, f.loaded, f.perMessageMs, f.idlePerSecondMs, f.seconds);
    }
    runTask(reader->chat->close());
    return 0;
}

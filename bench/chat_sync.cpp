// Full room sync of one user with 200 rooms of 100 messages on the local service: time from
// ChatService::start to the last room applied, and the process's memory growth.
//
//   bench_chat_sync [rooms] [messages]
// Sets up the rooms on a fresh quillo-server, then measures in a child process of its own so that
// the set-up's memory does not hide or inflate the growth.

#include "ChatFixture.h"

#include "diagnostics/Async.h"
#include "diagnostics/Diagnostics.h"
#include "service/chat/ChatService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QEventLoop>
#include <QProcess>

#include <cstdio>

using namespace quillo;
using namespace quillo::service;
using namespace quillo::test;

namespace {

qint64 rssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Child: signs in with the given session and syncs everything.
int measure(const QStringList &args)
{
    ChatSettings settings;
    settings.baseUrl = args[0];
    settings.serverKey = args[1];
    ServerStatus::instance().setBaseUrl(settings.baseUrl);
    const Session session = Session::fromTokens(args[2], args[3]);
    const int rooms = args[4].toInt();
    const int messages = args[5].toInt();

    diagnostics::Diagnostics::instance().setDebugEnabled(qEnvironmentVariableIsSet("QUILLO_BENCH_LOG"));
    const qint64 before = rssKiB();
    ChatService chat(settings);
    QElapsedTimer clock;
    qint64 lastApplied = -1;
    const auto applied = [&](const ChatRoom &room) {
        if (room.messages().size() >= messages)
            lastApplied = clock.elapsed();
    };
    QObject::connect(&chat, &ChatService::roomAdded, &chat, applied);
    QObject::connect(&chat, &ChatService::messagesAdded, &chat, applied);
    clock.start();
    runTask(chat.start(session), 600000);
    const qint64 started = clock.elapsed();
    int full = 0;
    for (const ChatRoom &room : chat.rooms())
        full += room.messages().size() >= messages;
    const qint64 after = rssKiB();
    std::printf("rooms %d of %d with %d messages each\n", full, rooms, messages);
    std::printf("full sync: %lld ms to the last room applied (start returned after %lld ms)\n",
                static_cast<long long>(lastApplied), static_cast<long long>(started));
    std::printf("memory growth: %.1f MiB (RSS %.1f -> %.1f MiB)\n", (after - before) / 1024.0, before / 1024.0,
                after / 1024.0);
    if (qEnvironmentVariableIsSet("QUILLO_BENCH_LOG"))
        for (const auto &entry : diagnostics::Diagnostics::instance().entries())
            std::printf("%s\n", qPrintable(entry.toString()));
    runTask(chat.close());
    return full == rooms ? 0 : 1;
}

QCoro::Task<> sendAll(ChatService &chat, ChatRoom room, int count)
{
    for (int i = 0; i < count; ++i)
        co_await chat.send(room, QStringLiteral("메시지 %1: 벤치마크용 문장입니다").arg(i + 1));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--measure"))
        return measure(args.mid(1));
    const int rooms = args.value(0, QStringLiteral("200")).toInt();
    const int messages = args.value(1, QStringLiteral("100")).toInt();

    ServerProcess server;
    if (!server.start()) {
        std::fprintf(stderr, "quillo-server did not start\n%s\n", server.output().constData());
        return 1;
    }
    ServerStatus::instance().setBaseUrl(baseOf(server));
    QElapsedTimer setup;
    setup.start();
    const Session owner = signedUpUser(server, uniqueName("bench"), testPassword);
    ChatUser sender = startUser(server, "sender");
    {
        ChatUser first = startUser(server, owner, chatSettings(server, false));
        befriend(first, sender);
        NakamaClient client(baseOf(server), server.serverKey());
        for (int i = 0; i < rooms; ++i) {
            QJsonObject payload{{"title", QStringLiteral("방 %1").arg(i + 1)},
                                {"members", QJsonArray{sender.id()}}};
            runTask(client.rpc(owner, QStringLiteral("chat_group_create"), payload, 10000));
        }
        runTask(first.chat->close());
    }
    runTask(sender.chat->syncRooms());
    // Rooms fill in parallel; each room's own messages go one after another, as a person sends.
    int done = 0;
    for (const ChatRoom &room : sender.chat->rooms())
        diagnostics::runDetached([](ChatService &chat, ChatRoom room, int count, int &done) -> QCoro::Task<> {
            co_await sendAll(chat, room, count);
            ++done;
        }(*sender.chat, room, messages, done));
    waitUntil([&] { return done == int(sender.chat->rooms().size()); }, 1800000);
    runTask(sender.chat->close());
    std::printf("set-up: %d rooms x %d messages in %lld s\n", rooms, messages,
                static_cast<long long>(setup.elapsed() / 1000));
    std::fflush(stdout);

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--measure", baseOf(server), server.serverKey(), owner.token, owner.refreshToken,
                 QString::number(rooms), QString::number(messages)});
    // Waiting in an event loop keeps reading the server's log; a blocked wait would let its pipe
    // fill and stall the server mid-measurement.
    QEventLoop measuring;
    QObject::connect(&child, &QProcess::finished, &measuring, &QEventLoop::quit);
    if (child.state() != QProcess::NotRunning)
        measuring.exec();
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

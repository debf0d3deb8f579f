// 100 realtime sockets in 10 group channels of 10 on loopback, each sending as fast as its acks
// come back for a fixed time. Prints delivered messages per second, send-to-delivery latency
// percentiles and the server's peak resident memory.
#include "ServerProcess.h"
#include "WireClient.h"

#include "store/Database.h"
#include "store/Groups.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace quillo::test;
using nakama::realtime::Envelope;

namespace {

constexpr int kSockets = 100;
constexpr int kChannels = 10;

QElapsedTimer clock_;

struct Sender
{
    std::unique_ptr<QWebSocket> socket;
    std::string channel;
    qint64 cid = 0;
};

QByteArray frame(const Envelope &e)
{
    const std::string s = e.SerializeAsString();
    return QByteArray(s.data(), qsizetype(s.size()));
}

qint64 peakRssKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// User and system CPU time the process has used so far.
double cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(fields.value(11).toLongLong() + fields.value(12).toLongLong());
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    ServerProcess server;
    if (!server.start()) {
        std::fprintf(stderr, "server did not start\n%s\n", server.output().constData());
        return 1;
    }
    RestClient rest(server.baseUrl(), server.serverKey());
    QStringList tokens, ids;
    for (int i = 0; i < kSockets; ++i) {
        const QString token = rest.device(QStringLiteral("vantor-bench-%1").arg(i)).value(QStringLiteral("token")).toString();
        tokens << token;
        ids << rest.call("GET", QStringLiteral("/v2/account"), {}, token).body.value(QStringLiteral("user")).toObject()
                   .value(QStringLiteral("id")).toString();
    }
    QStringList groups;
    {
        quillo::server::Database db(server.dataDir(), QStringLiteral("bench-side"));
        quillo::server::Groups store(db);
        for (int g = 0; g < kChannels; ++g)
            groups << store.create(ids[g * (kSockets / kChannels)], QStringLiteral("bench %1").arg(g),
                                   ids.mid(g * (kSockets / kChannels), kSockets / kChannels));
    }

    std::vector<Sender> senders(kSockets);
    std::vector<qint64> latenciesUs;
    latenciesUs.reserve(4'000'000);
    qint64 delivered = 0, acked = 0;
    bool running = false;
    int ready = 0;

    for (int i = 0; i < kSockets; ++i) {
        Sender &s = senders[i];
        s.socket = std::make_unique<QWebSocket>();
        QUrl url = server.realtimeUrl();
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("token"), tokens[i]);
        q.addQueryItem(QStringLiteral("format"), QStringLiteral("protobuf"));
        url.setQuery(q);
        const QString group = groups[i / (kSockets / kChannels)];
        QObject::connect(s.socket.get(), &QWebSocket::connected, [&s, group] {
            Envelope join;
            join.set_cid("join");
            join.mutable_channel_join()->set_target(group.toStdString());
            join.mutable_channel_join()->set_type(3);
            s.socket->sendBinaryMessage(frame(join));
        });
        auto sendNext = [&s] {
            Envelope e;
            e.set_cid(std::to_string(++s.cid));
            e.mutable_channel_message_send()->set_channel_id(s.channel);
            e.mutable_channel_message_send()->set_content(
                "{\"t\":\"text\",\"body\":\"bench\",\"at\":" + std::to_string(clock_.nsecsElapsed() / 1000) + "}");
            s.socket->sendBinaryMessage(frame(e));
        };
        QObject::connect(s.socket.get(), &QWebSocket::binaryMessageReceived, [&, sendNext](const QByteArray &bytes) {
            Envelope e;
            if (!e.ParseFromArray(bytes.constData(), int(bytes.size())))
                return;
            if (e.has_channel()) {
                s.channel = e.channel().id();
                ++ready;
            } else if (e.has_channel_message()) {
                if (!running)
                    return;
                const std::string &c = e.channel_message().content();
                const auto at = c.find("\"at\":");
                if (at != std::string::npos) {
                    latenciesUs.push_back(clock_.nsecsElapsed() / 1000 - std::stoll(c.substr(at + 5)));
                    ++delivered;
                }
            } else if (e.has_channel_message_ack()) {
                ++acked;
                if (running)
                    sendNext();
            } else if (e.has_error()) {
                std::fprintf(stderr, "error: %s\n", e.error().message().c_str());
            }
        });
        s.socket->open(url);
        // One at a time, as clients arrive: a burst of 100 from one address would meet the
        // front's per-address connection cap before the handshakes finish.
        QElapsedTimer opening;
        opening.start();
        while (s.socket->state() != QAbstractSocket::ConnectedState && opening.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    clock_.start();
    QElapsedTimer wait;
    wait.start();
    while (ready < kSockets && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (ready < kSockets) {
        std::fprintf(stderr, "only %d of %d sockets joined\n", ready, kSockets);
        return 1;
    }

    running = true;
    const double cpuBefore = cpuMs(server.pid());
    QElapsedTimer run;
    run.start();
    for (Sender &s : senders) {
        Envelope e;
        e.set_cid("0");
        e.mutable_channel_message_send()->set_channel_id(s.channel);
        e.mutable_channel_message_send()->set_content(
            "{\"t\":\"text\",\"body\":\"bench\",\"at\":" + std::to_string(clock_.nsecsElapsed() / 1000) + "}");
        s.socket->sendBinaryMessage(frame(e));
    }
    QTimer::singleShot(seconds * 1000, &app, [&] { running = false; app.quit(); });
    app.exec();
    const double elapsed = run.elapsed() / 1000.0;
    const double serverCpu = cpuMs(server.pid()) - cpuBefore;

    std::sort(latenciesUs.begin(), latenciesUs.end());
    const auto pct = [&](double p) {
        return latenciesUs.empty() ? 0.0 : latenciesUs[size_t(p * double(latenciesUs.size() - 1))] / 1000.0;
    };
    std::printf("server fan-out: %d sockets, %d group channels, %.1f s on loopback\n", kSockets, kChannels, elapsed);
    std::printf("  sent (acked)       %.0f messages/s\n", double(acked - kSockets) / elapsed);
    std::printf("  delivered          %.0f messages/s (each message reaches the 10 sockets of its channel)\n",
                double(delivered) / elapsed);
    std::printf("  latency send->delivery  p50 %.2f ms  p99 %.2f ms\n", pct(0.50), pct(0.99));
    std::printf("  server CPU         %.1f ms per 1000 delivered messages (steadier than rates on a busy machine)\n",
                delivered ? serverCpu * 1000.0 / double(delivered) : 0.0);
    std::printf("  server peak RSS    %.1f MiB\n", double(peakRssKb(server.pid())) / 1024.0);
    for (Sender &s : senders)
        s.socket->close();
    server.stop();
    return 0;
}

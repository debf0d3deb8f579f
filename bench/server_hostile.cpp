// The server under hostile load, each load on a fresh server: four 60 MiB POSTs at once (to an
// unknown path, the health check, an RPC and the device sign-in), 1,000 connections that send
// nothing, 300 bodies that stop halfway, and bursts of ten right passwords at once. Prints the
// server's peak resident memory and how fast the health check answers meanwhile.
#include "ServerProcess.h"

#include "auth/Accounts.h"
#include "auth/AuthSettings.h"
#include "store/Database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace quillo::test;

namespace {

qint64 statusKb(qint64 pid, const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Runs `load` for `seconds` on a fresh server while the health check is asked every 100 ms.
void measure(const char *name, int seconds, const std::function<void(ServerProcess &)> &load)
{
    ServerProcess server;
    if (!server.start()) {
        std::fprintf(stderr, "server did not start\n");
        return;
    }
    const qint64 idleKb = statusKb(server.pid(), "VmRSS:");
    QNetworkAccessManager net;
    std::vector<qint64> latencies;
    int failed = 0;
    QTimer probe;
    probe.setInterval(100);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        QNetworkRequest request(server.baseUrl().resolved(QUrl(QStringLiteral("/healthcheck"))));
        request.setTransferTimeout(5000);
        auto *timer = new QElapsedTimer;
        timer->start();
        QNetworkReply *reply = net.get(request);
        QObject::connect(reply, &QNetworkReply::finished, [&, reply, timer] {
            if (reply->error() == QNetworkReply::NoError)
                latencies.push_back(timer->nsecsElapsed() / 1000);
            else
                ++failed;
            delete timer;
            reply->deleteLater();
        });
    });
    probe.start();
    load(server);
    QElapsedTimer run;
    run.start();
    qint64 peakKb = 0;
    while (run.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        peakKb = std::max(peakKb, statusKb(server.pid(), "VmRSS:"));
    }
    probe.stop();
    std::sort(latencies.begin(), latencies.end());
    const auto pct = [&](double p) {
        return latencies.empty() ? 0.0 : double(latencies[size_t(p * double(latencies.size() - 1))]) / 1000.0;
    };
    std::printf("  %-34s RSS idle %5.1f MiB, peak %6.1f MiB; health check p50 %.1f ms, max %.1f ms, %d failed\n", name,
                double(idleKb) / 1024.0, double(std::max(peakKb, statusKb(server.pid(), "VmHWM:"))) / 1024.0, pct(0.5),
                pct(1.0), failed);
    server.stop();
}

QByteArray post(const QByteArray &path, qint64 length)
{
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nAuthorization: Basic eDo=\r\n"
           "Content-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

std::vector<std::unique_ptr<QTcpSocket>> sockets;

QTcpSocket *connectFrom(ServerProcess &server, const QString &from)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(from));
    socket->connectToHost(QHostAddress::LocalHost, server.port());
    sockets.push_back(std::move(socket));
    return sockets.back().get();
}

// Sends `total` body bytes after `head` as fast as the server takes them.
void flood(QTcpSocket *socket, const QByteArray &head, qint64 total)
{
    static const QByteArray chunk(256 * 1024, 'x');
    auto sent = std::make_shared<qint64>(0);
    auto more = [socket, sent, total] {
        while (*sent < total && socket->bytesToWrite() < 2 * chunk.size()
               && socket->state() == QAbstractSocket::ConnectedState) {
            const qint64 n = std::min<qint64>(chunk.size(), total - *sent);
            socket->write(chunk.constData(), n);
            *sent += n;
        }
    };
    QObject::connect(socket, &QTcpSocket::connected, [socket, head, more] {
        socket->write(head);
        more();
    });
    QObject::connect(socket, &QTcpSocket::bytesWritten, more);
}

// An e-mail account made straight in the server's store, so that making it costs the server nothing.
void createEmailAccount(const ServerProcess &server, const QString &email, const QString &password)
{
    using namespace quillo::server;
    AuthSettings settings;
    Database db(server.dataDir(), QStringLiteral("bench-side"));
    Users users(db);
    Sessions sessions(db, settings);
    Accounts(db, users, sessions, settings).createEmailAccount(email, password, QStringLiteral("burst01"));
}

QByteArray signIn(const ServerProcess &server, const QString &email, const QString &password)
{
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}})
                                .toJson(QJsonDocument::Compact);
    return "POST /v2/account/authenticate/email?create=false HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
           "Authorization: Basic " + (server.serverKey() + QLatin1Char(':')).toUtf8().toBase64() + "\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 8;
    std::printf("server under hostile load (%d s each, fresh server each):\n", seconds);

    measure("4 x 60 MiB POST at once", seconds, [](ServerProcess &server) {
        const qint64 size = 60ll << 20;
        for (const QByteArray &path : {QByteArray("/nowhere"), QByteArray("/healthcheck"), QByteArray("/v2/rpc/chat_list"),
                                       QByteArray("/v2/account/authenticate/device")})
            flood(connectFrom(server, QStringLiteral("127.0.0.2")), post(path, size), size);
    });
    sockets.clear();

    measure("1,000 silent connections", seconds, [](ServerProcess &server) {
        for (int i = 0; i < 1000; ++i)
            connectFrom(server, QStringLiteral("127.0.1.%1").arg(1 + i % 16));
    });
    sockets.clear();

    measure("300 bodies stopped halfway", seconds, [](ServerProcess &server) {
        for (int i = 0; i < 300; ++i) {
            QTcpSocket *s = connectFrom(server, QStringLiteral("127.0.2.%1").arg(1 + i % 16));
            const QByteArray head = post("/v2/rpc/chat_list", 200 * 1024) + QByteArray(100 * 1024, 'x');
            QObject::connect(s, &QTcpSocket::connected, [s, head] { s->write(head); });
        }
    });
    sockets.clear();

    // Every 4 s ten right passwords at once, each from its own address.
    QTimer bursts;
    measure("10 sign-ins at once, every 4 s", seconds, [&bursts](ServerProcess &server) {
        createEmailAccount(server, QStringLiteral("burst@quillo-mail.kr"), QStringLiteral("Burst1234"));
        const auto burst = [&server] {
            for (int i = 0; i < 10; ++i) {
                QTcpSocket *s = connectFrom(server, QStringLiteral("127.0.3.%1").arg(1 + i));
                const QByteArray request = signIn(server, QStringLiteral("burst@quillo-mail.kr"), QStringLiteral("Burst1234"));
                QObject::connect(s, &QTcpSocket::connected, [s, request] { s->write(request); });
                QObject::connect(s, &QTcpSocket::readyRead, [s] { s->readAll(); });
            }
        };
        bursts.disconnect();
        QObject::connect(&bursts, &QTimer::timeout, burst);
        bursts.start(4000);
        burst();
    });
    bursts.stop();
    sockets.clear();
    return 0;
}

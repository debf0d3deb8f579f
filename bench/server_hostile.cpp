// The server under hostile load, each load on a fresh server: four 60 MiB POSTs at once (to an
// unknown path, the health check, an RPC and the device sign-in), 1,000 connections that send
// nothing, 300 bodies that stop halfway, bursts of ten right passwords at once, 64 avatar uploads
// of 1 MiB trickled a byte a second, 1,000 realtime sockets of one guest from one address (on a
// server capped at 300 connections), five sockets that never read while 60 KB messages go to
// their room, and one member flooding a room of five with texts of 10,000 characters. The last
// two run with the server's own send limits (the tests lift them). Prints the server's peak
// resident memory and how fast the health check and an RPC from another address answer meanwhile.
#include "ServerProcess.h"

#include "auth/Accounts.h"
#include "auth/AuthSettings.h"
#include "http/FrontSettings.h"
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

#include <sys/socket.h>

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

// A device session of a new guest, signed in over REST.
QString guestToken(ServerProcess &server, const QString &deviceId)
{
    QNetworkAccessManager net;
    QNetworkRequest request(server.baseUrl().resolved(QUrl(QStringLiteral("/v2/account/authenticate/device?create=true"))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Basic " + (server.serverKey() + QLatin1Char(':')).toUtf8().toBase64());
    QNetworkReply *reply = net.post(request, QJsonDocument(QJsonObject{{QStringLiteral("id"), deviceId}}).toJson());
    QEventLoop wait;
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    wait.exec();
    reply->deleteLater();
    return QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("token")).toString();
}

// Asks `path` every 100 ms, and keeps how long each answer took; an error or a 5xx answer counts
// as failed.
struct Probe
{
    std::vector<qint64> latencies;
    int failed = 0;
    QTimer timer;

    Probe(ServerProcess &server, QNetworkAccessManager &net, const QString &path, const QString &token)
    {
        timer.setInterval(100);
        QObject::connect(&timer, &QTimer::timeout, [this, &server, &net, path, token] {
            QNetworkRequest request(server.baseUrl().resolved(QUrl(path)));
            request.setTransferTimeout(5000);
            // A new connection each time, as a client that comes now would need.
            request.setRawHeader("Connection", "close");
            QNetworkReply *reply;
            auto *elapsed = new QElapsedTimer;
            elapsed->start();
            if (token.isEmpty()) {
                reply = net.get(request);
            } else {
                request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
                request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
                reply = net.post(request, QByteArray("\"{}\""));
            }
            QObject::connect(reply, &QNetworkReply::finished, [this, reply, elapsed] {
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (status > 0 && status < 500)
                    latencies.push_back(elapsed->nsecsElapsed() / 1000);
                else
                    ++failed;
                delete elapsed;
                reply->deleteLater();
            });
        });
        timer.start();
    }

    QString summary()
    {
        std::sort(latencies.begin(), latencies.end());
        const auto pct = [this](double p) {
            return latencies.empty() ? 0.0 : double(latencies[size_t(p * double(latencies.size() - 1))]) / 1000.0;
        };
        return QStringLiteral("p50 %1 ms, p99 %2 ms, %3 failed").arg(pct(0.5), 0, 'f', 1).arg(pct(0.99), 0, 'f', 1).arg(failed);
    }
};

// Runs `load` for `seconds` on a fresh server (started with `args`) while the health check and an
// RPC from 127.0.0.1 are asked every 100 ms; the loads come from other loopback addresses.
void measure(const char *name, int seconds, const std::function<void(ServerProcess &)> &load, const QStringList &args = {})
{
    ServerProcess server(args);
    if (!server.start()) {
        std::fprintf(stderr, "server did not start\n");
        return;
    }
    const qint64 idleKb = statusKb(server.pid(), "VmRSS:");
    const QString token = guestToken(server, QStringLiteral("bench-hostile-probe"));
    QNetworkAccessManager net;
    Probe health(server, net, QStringLiteral("/healthcheck"), {});
    Probe rpc(server, net, QStringLiteral("/v2/rpc/chat_list"), token);
    load(server);
    QElapsedTimer run;
    run.start();
    qint64 peakKb = 0;
    while (run.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        peakKb = std::max(peakKb, statusKb(server.pid(), "VmRSS:"));
    }
    health.timer.stop();
    rpc.timer.stop();
    std::printf("  %-34s RSS idle %5.1f MiB, peak %6.1f MiB; health check %s; RPC %s\n", name,
                double(idleKb) / 1024.0, double(std::max(peakKb, statusKb(server.pid(), "VmHWM:"))) / 1024.0,
                qPrintable(health.summary()), qPrintable(rpc.summary()));
    server.stop();
}

QByteArray post(const QByteArray &path, qint64 length)
{
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nAuthorization: Basic eDo=\r\n"
           "Content-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

// A /ws upgrade with a session token.
QByteArray upgradeHead(const QString &token, const QByteArray &format)
{
    return "GET /ws?format=" + format + "&token=" + token.toLatin1()
           + " HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// One masked text frame, as a client sends it.
QByteArray frame(const QByteArray &payload)
{
    QByteArray out(1, char(0x81));
    const qint64 size = payload.size();
    if (size < 126) {
        out += char(0x80 | size);
    } else {
        out += char(0x80 | 126);
        out += char(size >> 8);
        out += char(size & 0xff);
    }
    const char key[4] = {0x21, 0x43, 0x65, 0x07};
    out += QByteArray(key, 4);
    for (qint64 i = 0; i < size; ++i)
        out += char(payload[i] ^ key[i % 4]);
    return out;
}

std::vector<std::unique_ptr<QTcpSocket>> sockets;

// The send limits a server has unless told otherwise.
QStringList defaultSendLimits()
{
    const quillo::server::FrontSettings d;
    return {QStringLiteral("--send-burst"), QString::number(d.sendBurst),
            QStringLiteral("--send-rate"), QString::number(d.sendPerSecond),
            QStringLiteral("--send-burst-bytes"), QString::number(d.sendBurstBytes >> 10),
            QStringLiteral("--send-rate-bytes"), QString::number(d.sendBytesPerSecond >> 10),
            QStringLiteral("--send-address-share"), QString::number(d.sendAddressShare)};
}

QByteArray sendFrame(const QString &channel, const QJsonObject &content)
{
    return frame(QJsonDocument(QJsonObject{{QStringLiteral("channel_message_send"),
        QJsonObject{{QStringLiteral("channel_id"), channel},
                    {QStringLiteral("content"), QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact))}}}})
                     .toJson(QJsonDocument::Compact));
}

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

    measure("64 avatar bodies trickled", seconds, [](ServerProcess &server) {
        for (int i = 0; i < 64; ++i) {
            QTcpSocket *s = connectFrom(server, QStringLiteral("127.0.0.2"));
            const QByteArray head = "PUT /upload/avatars/" + QByteArray(32, 'a') + "?token=x HTTP/1.1\r\nHost: x\r\n"
                                    "Content-Type: image/jpeg\r\nContent-Length: 1048576\r\n\r\n";
            QObject::connect(s, &QTcpSocket::connected, [s, head] { s->write(head); });
            auto *drip = new QTimer(s);
            QObject::connect(drip, &QTimer::timeout, [s] { s->write("x"); });
            drip->start(1000);
        }
    });
    sockets.clear();

    measure("1,000 sockets of one guest", seconds, [](ServerProcess &server) {
        // One after another, each once the last was answered, so that no per-address cap on
        // connections still being read stops them.
        const QByteArray head = upgradeHead(guestToken(server, QStringLiteral("bench-hostile-flood")), "json");
        auto next = std::make_shared<std::function<void(int)>>();
        *next = [&server, head, next](int left) {
            if (left == 0)
                return;
            QTcpSocket *s = connectFrom(server, QStringLiteral("127.0.0.3"));
            QObject::connect(s, &QTcpSocket::connected, [s, head] { s->write(head); });
            auto once = std::make_shared<bool>(false);
            const auto onward = [next, left, once] {
                if (!std::exchange(*once, true))
                    QTimer::singleShot(0, [next, left] {
                        if (!sockets.empty())  // (not once the load is over)
                            (*next)(left - 1);
                    });
            };
            QObject::connect(s, &QTcpSocket::readyRead, [s, onward] {
                s->readAll();
                onward();
            });
            QObject::connect(s, &QTcpSocket::disconnected, onward);
            QObject::connect(s, &QTcpSocket::errorOccurred, onward);
        };
        (*next)(1000);
    }, {QStringLiteral("--max-connections"), QStringLiteral("300")});
    sockets.clear();

    measure("5 sockets that never read", seconds, [](ServerProcess &server) {
        const QByteArray join = frame(R"({"channel_join":{"target":"hostile","type":1,"persistence":false}})");
        for (int i = 0; i < 5; ++i) {
            const QByteArray hello = upgradeHead(guestToken(server, QStringLiteral("bench-hostile-stuck-%1").arg(i)), "json");
            QTcpSocket *s = connectFrom(server, QStringLiteral("127.0.0.4"));
            s->setReadBufferSize(4096);
            QObject::connect(s, &QTcpSocket::connected, [s, hello, join] {
                const int small = 4096;
                ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                s->write(hello);
                QTimer::singleShot(300, s, [s, join] { s->write(join); });
            });
        }
        // One guest that reads what comes back posts a 60 KB message to their room every 10 ms.
        const QByteArray hello = upgradeHead(guestToken(server, QStringLiteral("bench-hostile-sender")), "json");
        QTcpSocket *sender = connectFrom(server, QStringLiteral("127.0.0.5"));
        const QByteArray message = sendFrame(QStringLiteral("2...hostile"),
                                             {{QStringLiteral("text"), QString(60000, QLatin1Char('x'))}});
        QObject::connect(sender, &QTcpSocket::connected, [sender, hello, join, message] {
            sender->write(hello);
            QTimer::singleShot(300, sender, [sender, join] { sender->write(join); });
            auto *pace = new QTimer(sender);
            QObject::connect(pace, &QTimer::timeout, [sender, message] { sender->write(message); });
            // After the joins.
            QTimer::singleShot(600, pace, [pace] { pace->start(10); });
        });
        QObject::connect(sender, &QTcpSocket::readyRead, [sender] { sender->readAll(); });
    }, defaultSendLimits());
    sockets.clear();

    measure("texts of 10,000 chars every 2 ms", seconds, [](ServerProcess &server) {
        const QByteArray join = frame(R"({"channel_join":{"target":"flood","type":1,"persistence":true}})");
        // Four members who read, and one who sends a text of 10,000 characters every 2 ms.
        QTcpSocket *sender = nullptr;
        for (int i = 0; i < 5; ++i) {
            const QByteArray hello = upgradeHead(guestToken(server, QStringLiteral("bench-hostile-flood-%1").arg(i)), "json");
            QTcpSocket *s = connectFrom(server, QStringLiteral("127.0.0.6"));
            QObject::connect(s, &QTcpSocket::connected, [s, hello, join] {
                s->write(hello);
                QTimer::singleShot(300, s, [s, join] { s->write(join); });
            });
            QObject::connect(s, &QTcpSocket::readyRead, [s] { s->readAll(); });
            sender = s;
        }
        const QByteArray message = sendFrame(QStringLiteral("2...flood"),
                                             {{QStringLiteral("t"), QStringLiteral("text")},
                                              {QStringLiteral("body"), QString(10000, QChar(0xAC00))}});
        auto *pace = new QTimer(sender);
        QObject::connect(pace, &QTimer::timeout, [sender, message] {
            if (sender->bytesToWrite() < (4 << 20))
                sender->write(message);
        });
        // After the joins.
        QTimer::singleShot(600, pace, [pace] { pace->start(2); });
    }, defaultSendLimits());
    sockets.clear();
    return 0;
}

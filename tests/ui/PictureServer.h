/*
 * Gives tests a picture host inside their own process: a request is noted, then answered at once
 * or queued while answers are held back. A picture is looked up only when the answer is written,
 * so it can still be added while its request waits. All of it runs on the event loop, so a test
 * must keep processing events to get an answer.
 */
#pragma once

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

// A loopback HTTP server that answers GET with a PNG per path (query ignored) or 404, and keeps
// the requested paths. `hold` keeps answers back until `release`.
class PictureServer : public QObject {
public:
    PictureServer()
    {
        // Port 0 lets the system pick a free port, which url() then reports.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

    void serve(const QString &path, const QColor &color)
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(color);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        pictures.insert(path, buffer.data());
    }

    void release()
    {
        hold = false;
        const auto waiting = std::exchange(_held, {});
        for (QTcpSocket *socket : waiting)
            _answer(socket);
    }

    QTcpServer server;
    QHash<QString, QByteArray> pictures;
    QStringList requests;
    bool hold = false;

private:
    void _read(QTcpSocket *socket)
    {
        const QByteArray head = socket->readAll();
        const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
        const QString target = words.size() > 1 ? QString::fromLatin1(words.at(1)) : QString();
        // Kept with its query, while the lookup drops it: "/a.png?s=2" is recorded whole but finds
        // "/a.png".
        requests.append(target);
        socket->setProperty("path", target.section(QLatin1Char('?'), 0, 0));
        if (hold)
            _held.append(socket);
        else
            _answer(socket);
    }

    void _answer(QTcpSocket *socket)
    {
        const QString path = socket->property("path").toString();
        const QByteArray body = pictures.value(path);
        // An unknown path gives an empty body, which is what decides on 404.
        const QByteArray status = body.isEmpty() ? "404 Not Found" : "200 OK";
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: image/png\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Closes only after the written bytes have gone out.
        socket->disconnectFromHost();
    }

    QList<QTcpSocket *> _held;
};

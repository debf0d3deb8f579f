#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <utility>

namespace quillo::server {

// One HTTP answer: status, content type, body and extra headers; or a stored file sent from disk
// as the client takes it, so that a large download never sits in memory.
struct HttpAnswer
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Sent instead of `body` when set: `fileLength` bytes from `fileOffset` (to the end when negative).
    QString file;
    qint64 fileOffset = 0;
    qint64 fileLength = -1;

    static HttpAnswer json(int status, const QJsonObject &body);
    // Nakama's error answer: {"code": <gRPC code>, "message": <text>}.
    static HttpAnswer error(int status, int code, const QString &message);
};

QByteArray reasonPhrase(int status);

} // namespace quillo::server

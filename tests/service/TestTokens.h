/*
 * Builds three-part tokens around a user ID, a user name and an expiry time, and pairs two of them
 * in a session answer that a scripted server can return.
 */
#pragma once

// Signed-web-token look-alikes for tests: the client reads the payload and never the signature.

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace quillo::test {

inline QString makeToken(const QString &uid, const QString &usn, const QDateTime &expires)
{
    const QJsonObject payload{{"uid", uid}, {"usn", usn}, {"exp", double(expires.toSecsSinceEpoch())}};
    const auto encode = [](const QByteArray &bytes) {
        // The URL-safe alphabet without `=` padding is how web tokens encode their parts.
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(encode(R"({"alg":"HS256","typ":"JWT"})") + '.'
                               + encode(QJsonDocument(payload).toJson(QJsonDocument::Compact)) + ".c2lnbmF0dXJl");
}

// A negative number gives a token that has already expired: -60 puts `exp` one minute in the past.
inline QString makeToken(const QString &uid, const QString &usn, qint64 secondsFromNow)
{
    return makeToken(uid, usn, QDateTime::currentDateTimeUtc().addSecs(secondsFromNow));
}

// A Session answer as the server sends it.
inline QByteArray sessionAnswer(const QString &uid, const QString &usn, qint64 tokenSeconds = 7200,
                                qint64 refreshSeconds = 3600 * 24)
{
    const QJsonObject answer{{"token", makeToken(uid, usn, tokenSeconds)},
                             {"refresh_token", makeToken(uid, usn, refreshSeconds)}};
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

} // namespace quillo::test

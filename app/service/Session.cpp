/*
 * Builds a Session by reading the claims inside its tokens, and answers questions about their
 * expiry. fromTokens decodes the session token for the user and expiry, and a refresh token, if
 * given, for its expiry alone. A token that can't be read ends in a TokenError before a Session is
 * returned. The expiry checks treat an invalid time as expired.
 */
#include "Session.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quillo::service {

namespace {

struct Claims {
    QString userId;
    QString username;
    QDateTime expiresAt;
};

Claims readClaims(const QString &token, const char *which)
{
    const auto fail = [which](const char *why) {
        return TokenError(QStringLiteral("%1 token %2").arg(QLatin1String(which), QLatin1String(why)));
    };
    const QStringList parts = token.split(QLatin1Char('.'));
    // The three parts are header, payload and signature. Only the payload is decoded here.
    if (parts.size() != 3)
        throw fail("is not a signed web token");
    // Aborting on a bad character matters: by default Qt skips such characters and would decode a
    // damaged payload to something else.
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw fail("has an undecodable payload");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw fail("payload is not a JSON object");
    const QJsonObject payload = document.object();
    const QJsonValue exp = payload.value(QLatin1String("exp"));
    // The expiry must be a positive JSON number; a numeric string is refused. Fractions of a
    // second are cut off below.
    if (!exp.isDouble() || exp.toDouble() <= 0)
        throw fail("lacks its expiry");
    Claims claims;
    // A missing or non-text claim becomes an empty string. fromTokens refuses that for the user id
    // but accepts it for the user name.
    claims.userId = payload.value(QLatin1String("uid")).toString();
    claims.username = payload.value(QLatin1String("usn")).toString();
    claims.expiresAt = QDateTime::fromSecsSinceEpoch(qint64(exp.toDouble()), Qt::UTC);
    return claims;
}

} // namespace

TokenError::TokenError(QString message)
    : _message(std::move(message))
    , _utf8(_message.toStdString())
{
}

Session Session::fromTokens(const QString &token, const QString &refreshToken, bool created)
{
    const Claims claims = readClaims(token, "session");
    if (claims.userId.isEmpty())
        throw TokenError(QStringLiteral("session token lacks the user id"));
    Session session;
    session.token = token;
    session.refreshToken = refreshToken;
    session.userId = claims.userId;
    session.username = claims.username;
    session.expiresAt = claims.expiresAt;
    session.created = created;
    if (!refreshToken.isEmpty())
        session.refreshExpiresAt = readClaims(refreshToken, "refresh").expiresAt;
    return session;
}

bool Session::isExpired(const QDateTime &now) const
{
    // The moment of expiry itself already counts as expired.
    return !expiresAt.isValid() || expiresAt <= now;
}

bool Session::expiresWithin(int seconds, const QDateTime &now) const
{
    // With 60 seconds, a session that ends 50 seconds from now gives true and one that ends in 61
    // gives false.
    return !expiresAt.isValid() || expiresAt <= now.addSecs(seconds);
}

bool Session::isRefreshExpired(const QDateTime &now) const
{
    return !refreshExpiresAt.isValid() || refreshExpiresAt <= now;
}

} // namespace quillo::service

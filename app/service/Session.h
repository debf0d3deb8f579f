#pragma once

#include <QDateTime>
#include <QString>

#include <exception>
#include <string>

namespace quillo::service {

// A stored or received token that is not a readable signed web token.
class TokenError : public std::exception {
public:
    explicit TokenError(QString message);
    const QString &message() const { return _message; }
    const char *what() const noexcept override { return _utf8.c_str(); }

private:
    QString _message;
    std::string _utf8;
};

// A Nakama session. The user id, user name and expiry times are read from the token payloads
// without checking their signature: only the server can, and it does on every request.
struct Session {
    QString token;
    QString refreshToken;
    QString userId;
    QString username;
    QDateTime expiresAt;        // UTC
    QDateTime refreshExpiresAt; // UTC; invalid without a refresh token
    bool created = false;

    // Throws TokenError when a non-empty token does not decode or lacks "uid" or "exp".
    static Session fromTokens(const QString &token, const QString &refreshToken, bool created = false);

    bool isExpired(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    // True when the session ends within `seconds` from `now` (or already has).
    bool expiresWithin(int seconds, const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    bool isRefreshExpired(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
};

} // namespace quillo::service

#pragma once

#include <QString>

namespace quillo::server {

class Database;
struct AuthSettings;

struct SessionTokens
{
    QString token;
    QString refreshToken;
};

// Who is calling: read from a verified session token.
struct Caller
{
    QString userId;
    QString username;
    QString tokenId;
};

// Issues and checks the signed session and refresh tokens. Every issued token id is kept in the
// store, so a refreshed-away or logged-out token stops working even before it expires.
class Sessions
{
public:
    Sessions(Database &db, const AuthSettings &settings);

    SessionTokens issue(const QString &userId, const QString &username);
    // Throws ApiError 16 for a forged, expired or revoked token.
    Caller verify(const QString &token);
    // Trades a refresh token for a new pair; the old refresh token is used up.
    SessionTokens refresh(const QString &refreshToken);
    // Revokes the given tokens of the caller; with both empty, every token of the caller.
    void logout(const Caller &caller, const QString &token, const QString &refreshToken);
    // Revokes every token of the user but `keepTokenId`.
    void revokeAll(const QString &userId, const QString &keepTokenId = {});
    void purgeExpired();

private:
    QString mint(const QString &userId, const QString &username, int kind);

    Database &m_db;
    const AuthSettings &m_settings;
};

} // namespace quillo::server

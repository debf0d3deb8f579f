/*
 * Issues, checks, renews and revokes the JWTs that identify a caller. Session and refresh tokens
 * are signed with separate secrets, and each has a row in the tokens table whose id is the token's
 * `tid` claim. A token counts only while its signature holds and its row exists, so revoking one
 * means deleting its row. issue and refresh create both tokens of a pair in one transaction.
 */
#include "auth/Sessions.h"

#include "auth/AuthSettings.h"
#include "auth/Jwt.h"
#include "core/ApiError.h"
#include "core/Ids.h"
#include "core/Time.h"
#include "store/Database.h"

#include <QJsonObject>

namespace quillo::server {
namespace {

// Stored in tokens.kind, so changing these values would make the rows already stored count as the
// wrong kind.
constexpr int kSession = 0;
constexpr int kRefresh = 1;

// Seconds, not milliseconds, because the JWT claims `exp` and `iat` and the `expires` column all
// hold seconds.
qint64 nowSec() { return timeutil::nowMs() / 1000; }

} // namespace

Sessions::Sessions(Database &db, const AuthSettings &settings) : m_db(db), m_settings(settings) {}

// The row and the claim share one expiry: at second 1000 with a lifetime of 60, both hold 1060.
// Callers open the transaction, so that the two tokens of a pair are stored together.
QString Sessions::mint(const QString &userId, const QString &username, int kind)
{
    const QString tid = ids::newUuid();
    const qint64 now = nowSec();
    const qint64 exp = now + (kind == kSession ? m_settings.sessionLifetimeSec : m_settings.refreshLifetimeSec);
    m_db.exec(QStringLiteral("INSERT INTO tokens (id, user_id, kind, expires) VALUES (?, ?, ?, ?)"),
              {tid, userId, kind, exp});
    const QJsonObject claims{{QStringLiteral("tid"), tid},
                             {QStringLiteral("uid"), userId},
                             {QStringLiteral("usn"), username},
                             {QStringLiteral("vrs"), QJsonObject()},
                             {QStringLiteral("exp"), exp},
                             {QStringLiteral("iat"), now}};
    return QString::fromLatin1(
        jwt::sign(claims, kind == kSession ? m_settings.sessionSecret : m_settings.refreshSecret));
}

SessionTokens Sessions::issue(const QString &userId, const QString &username)
{
    Transaction tx(m_db);
    SessionTokens t{mint(userId, username, kSession), mint(userId, username, kRefresh)};
    tx.commit();
    return t;
}

Caller Sessions::verify(const QString &token)
{
    // The signature is checked first, so the database is asked only about tokens this server
    // signed. The username comes from the claim and stays as it was when the token was minted.
    const auto claims = jwt::verify(token.toLatin1(), m_settings.sessionSecret, nowSec());
    const auto invalid = [] { fail(grpc::Unauthenticated, QStringLiteral("Auth token invalid")); };
    if (!claims)
        invalid();
    Caller c{claims->value(QStringLiteral("uid")).toString(), claims->value(QStringLiteral("usn")).toString(),
             claims->value(QStringLiteral("tid")).toString()};
    if (!m_db.exec(QStringLiteral("SELECT 1 FROM tokens WHERE id = ? AND user_id = ? AND kind = ?"),
                   {c.tokenId, c.userId, kSession}).next())
        invalid();
    return c;
}

SessionTokens Sessions::refresh(const QString &refreshToken)
{
    if (refreshToken.isEmpty())
        fail(grpc::InvalidArgument, QStringLiteral("Refresh token is required."));
    const auto claims = jwt::verify(refreshToken.toLatin1(), m_settings.refreshSecret, nowSec());
    const auto invalid = [] { fail(grpc::Unauthenticated, QStringLiteral("Refresh token invalid or expired.")); };
    if (!claims)
        invalid();
    const QString tid = claims->value(QStringLiteral("tid")).toString();
    const QString uid = claims->value(QStringLiteral("uid")).toString();
    // Lookup, delete and the new pair share one transaction, so the old token is used up exactly
    // when its successors are stored. Using it a second time finds no row and is refused.
    Transaction tx(m_db);
    // Joining users picks up the current username for the new claims and refuses a token whose
    // user no longer exists.
    QSqlQuery user = m_db.exec(QStringLiteral("SELECT u.username FROM tokens t JOIN users u ON u.id = t.user_id "
                                              "WHERE t.id = ? AND t.user_id = ? AND t.kind = ?"),
                               {tid, uid, kRefresh});
    if (!user.next())
        invalid();
    const QString username = column(user, "username").toString();
    m_db.exec(QStringLiteral("DELETE FROM tokens WHERE id = ?"), {tid});
    SessionTokens t{mint(uid, username, kSession), mint(uid, username, kRefresh)};
    tx.commit();
    return t;
}

void Sessions::logout(const Caller &caller, const QString &token, const QString &refreshToken)
{
    if (token.isEmpty() && refreshToken.isEmpty()) {
        m_db.exec(QStringLiteral("DELETE FROM tokens WHERE user_id = ?"), {caller.userId});
        return;
    }
    // Only the caller's own tokens can be revoked; anything else is ignored as Nakama does.
    const auto revoke = [&](const QString &text, const QByteArray &secret) {
        if (text.isEmpty())
            return;
        // A forged or expired token is skipped without an error, so logout still succeeds for the
        // other one.
        const auto claims = jwt::verify(text.toLatin1(), secret, nowSec());
        if (claims && claims->value(QStringLiteral("uid")).toString() == caller.userId)
            m_db.exec(QStringLiteral("DELETE FROM tokens WHERE id = ? AND user_id = ?"),
                      {claims->value(QStringLiteral("tid")).toString(), caller.userId});
    };
    revoke(token, m_settings.sessionSecret);
    revoke(refreshToken, m_settings.refreshSecret);
}

void Sessions::revokeAll(const QString &userId, const QString &keepTokenId)
{
    m_db.exec(QStringLiteral("DELETE FROM tokens WHERE user_id = ? AND id <> ?"), {userId, keepTokenId});
}

void Sessions::purgeExpired()
{
    // A row with expires 1060 goes from second 1060 on, not at 1059.
    m_db.exec(QStringLiteral("DELETE FROM tokens WHERE expires <= ?"), {nowSec()});
}

} // namespace quillo::server

/*
 * Reads and writes two tables: members, keyed by user id, and signup_sessions, keyed by token id.
 * The methods open no transaction, so a caller that needs several changes to stand or fall
 * together has to open one around them.
 */
#include "functions/accounts/Members.h"

#include "core/Time.h"
#include "store/Database.h"

namespace quillo::server {

bool Members::isMember(const QString &userId)
{
    // The query is a reference to a statement the database keeps for reuse. The result is read
    // first, then finish releases the statement so that it holds no open read.
    QSqlQuery &q = m_db.execKept(QStringLiteral("SELECT 1 FROM members WHERE user_id = ?"), {userId});
    const bool member = q.next();
    q.finish();
    return member;
}

std::optional<Members::Record> Members::find(const QString &userId)
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT country, birth_sealed, joined_ms FROM members WHERE user_id = ?"),
                            {userId});
    if (!q.next())
        return std::nullopt;
    return Record{column(q, "country").toString(), column(q, "birth_sealed").toByteArray(),
                  column(q, "joined_ms").toLongLong()};
}

void Members::add(const QString &userId, const Record &record, const QString &referrerId)
{
    // An empty referrer is stored as NULL, not as an empty id.
    m_db.exec(QStringLiteral("INSERT INTO members (user_id, country, birth_sealed, referrer_id, joined_ms) "
                             "VALUES (?, ?, ?, ?, ?)"),
              {userId, record.country, record.birthSealed, referrerId.isEmpty() ? QVariant() : QVariant(referrerId),
               record.joinedMs});
}

void Members::remove(const QString &userId)
{
    m_db.exec(QStringLiteral("DELETE FROM members WHERE user_id = ?"), {userId});
}

void Members::markDesktopActive(const QString &userId, qint64 ms)
{
    // For a user without a members row this changes nothing.
    m_db.exec(QStringLiteral("UPDATE members SET desktop_active_ms = ? WHERE user_id = ?"), {ms, userId});
}

void Members::rememberSignupSession(const QString &tokenId, qint64 expiresMs)
{
    // Remembering the same token again just renews its expiry.
    m_db.exec(QStringLiteral("INSERT OR REPLACE INTO signup_sessions (token_id, expires_ms) VALUES (?, ?)"),
              {tokenId, expiresMs});
}

bool Members::signedUpWith(const QString &tokenId)
{
    // The expiry is not looked at: a session counts until purge deletes its row.
    return m_db.exec(QStringLiteral("SELECT 1 FROM signup_sessions WHERE token_id = ?"), {tokenId}).next();
}

void Members::purge()
{
    m_db.exec(QStringLiteral("DELETE FROM signup_sessions WHERE expires_ms <= ?"), {timeutil::nowMs()});
}

} // namespace quillo::server

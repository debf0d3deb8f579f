/*
 * Reads and writes user accounts and their device bindings. The record lookups share one column
 * list and one row reader, so a UserRecord is filled the same way whichever key found it. Password
 * hashes stay out of the record and have their own getter and setter. No method opens a
 * transaction, so a check such as usernameTaken followed by insert needs one around both.
 */
#include "store/Users.h"

#include "core/Ids.h"
#include "core/Time.h"
#include "store/Database.h"

#include <QSet>

namespace quillo::server {
namespace {

// read() finds values by these names, so the computed columns need their aliases. edge_count is
// worked out per row from user_edges, counting state 0 only; that table is not part of the "store"
// step and must exist before any lookup here.
const QString kColumns = QStringLiteral(
    "id, username, display_name, avatar_url, lang_tag, location, timezone, metadata, "
    "COALESCE(email, '') AS email, create_time, update_time, "
    "(SELECT COUNT(*) FROM user_edges e WHERE e.source_id = users.id AND e.state = 0) AS edge_count");

UserRecord read(const QSqlQuery &q)
{
    UserRecord u;
    u.id = column(q, "id").toString();
    u.username = column(q, "username").toString();
    u.displayName = column(q, "display_name").toString();
    u.avatarUrl = column(q, "avatar_url").toString();
    u.langTag = column(q, "lang_tag").toString();
    u.location = column(q, "location").toString();
    u.timezone = column(q, "timezone").toString();
    u.metadata = column(q, "metadata").toString();
    u.email = column(q, "email").toString();
    u.createTime = column(q, "create_time").toLongLong();
    u.updateTime = column(q, "update_time").toLongLong();
    u.edgeCount = column(q, "edge_count").toInt();
    return u;
}

std::optional<UserRecord> one(QSqlQuery q)
{
    // The query arrives before its first row; id, username and email are unique, so one row is all
    // there can be.
    if (!q.next())
        return std::nullopt;
    return read(q);
}

} // namespace

std::optional<UserRecord> Users::byId(const QString &id)
{
    return one(m_db.exec(QStringLiteral("SELECT %1 FROM users WHERE id = ?").arg(kColumns), {id}));
}

std::optional<UserRecord> Users::byUsername(const QString &username)
{
    // The column's NOCASE collation applies to the comparison, so "MINA" finds "mina"; byEmail and
    // usernameTaken match the same way.
    return one(m_db.exec(QStringLiteral("SELECT %1 FROM users WHERE username = ?").arg(kColumns), {username}));
}

std::optional<UserRecord> Users::byEmail(const QString &email)
{
    return one(m_db.exec(QStringLiteral("SELECT %1 FROM users WHERE email = ?").arg(kColumns), {email}));
}

QList<UserRecord> Users::find(const QStringList &ids, const QStringList &usernames)
{
    QList<UserRecord> found;
    QSet<QString> seen;
    auto add = [&](std::optional<UserRecord> u) {
        // Duplicates are judged by the id of the record found, not by the input: id u1 and the
        // username of u1 give one entry. Unknown ids and names are skipped.
        if (u && !seen.contains(u->id)) {
            seen.insert(u->id);
            found.append(*u);
        }
    };
    for (const QString &id : ids)
        add(byId(id));
    for (const QString &name : usernames)
        add(byUsername(name));
    return found;
}

QString Users::userOfDevice(const QString &deviceId)
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT user_id FROM user_devices WHERE id = ?"), {deviceId});
    // An empty result means the device is bound to nobody.
    return q.next() ? column(q, "user_id").toString() : QString();
}

QStringList Users::devicesOf(const QString &userId)
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT id FROM user_devices WHERE user_id = ? ORDER BY id"), {userId});
    QStringList out;
    while (q.next())
        out << column(q, "id").toString();
    return out;
}

QString Users::passwordHash(const QString &userId)
{
    // An account without a password and an unknown user both give an empty string.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT COALESCE(password, '') AS password FROM users WHERE id = ?"), {userId});
    return q.next() ? column(q, "password").toString() : QString();
}

bool Users::usernameTaken(const QString &username)
{
    return m_db.exec(QStringLiteral("SELECT 1 FROM users WHERE username = ?"), {username}).next();
}

void Users::insert(UserRecord &user, const QString &passwordHash)
{
    // An id the caller has filled in is kept. The record is changed in place, so the caller sees
    // the id and times that were stored.
    if (user.id.isEmpty())
        user.id = ids::newUuid();
    user.createTime = user.updateTime = timeutil::nowMs();
    // An empty email goes in as NULL because UNIQUE would refuse a second account with ''. An
    // empty hash becomes NULL too, which passwordHash reads back as empty.
    m_db.exec(QStringLiteral("INSERT INTO users (id, username, display_name, avatar_url, lang_tag, location, "
                             "timezone, metadata, email, password, create_time, update_time) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {user.id, user.username, user.displayName, user.avatarUrl, user.langTag, user.location,
               user.timezone, user.metadata,
               user.email.isEmpty() ? QVariant() : QVariant(user.email),
               passwordHash.isEmpty() ? QVariant() : QVariant(passwordHash),
               user.createTime, user.updateTime});
}

void Users::bindDevice(const QString &deviceId, const QString &userId)
{
    // The device id is the primary key, so binding one that is already bound fails instead of
    // moving it.
    m_db.exec(QStringLiteral("INSERT INTO user_devices (id, user_id) VALUES (?, ?)"), {deviceId, userId});
}

void Users::updateProfile(const UserRecord &user)
{
    // Other fields changed in the record, such as username or email, are not written, and the
    // caller's updateTime stays as it was.
    m_db.exec(QStringLiteral("UPDATE users SET display_name = ?, avatar_url = ?, metadata = ?, update_time = ? "
                             "WHERE id = ?"),
              {user.displayName, user.avatarUrl, user.metadata, timeutil::nowMs(), user.id});
}

void Users::setPasswordHash(const QString &userId, const QString &passwordHash)
{
    m_db.exec(QStringLiteral("UPDATE users SET password = ?, update_time = ? WHERE id = ?"),
              {passwordHash, timeutil::nowMs(), userId});
}

void Users::remove(const QString &userId)
{
    // Devices and group memberships cascade; groups the user created remain.
    m_db.exec(QStringLiteral("DELETE FROM users WHERE id = ?"), {userId});
}

} // namespace quillo::server

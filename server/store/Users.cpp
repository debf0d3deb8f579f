#include "store/Users.h"

#include "core/Ids.h"
#include "core/Time.h"
#include "store/Database.h"

#include <QSet>

namespace quillo::server {
namespace {

const QString kColumns = QStringLiteral(
    "id, username, display_name, avatar_url, lang_tag, location, timezone, metadata, "
    "COALESCE(email, ''), create_time, update_time, "
    "(SELECT COUNT(*) FROM user_edges e WHERE e.source_id = users.id AND e.state = 0)");

UserRecord read(const QSqlQuery &q)
{
    UserRecord u;
    u.id = q.value(0).toString();
    u.username = q.value(1).toString();
    u.displayName = q.value(2).toString();
    u.avatarUrl = q.value(3).toString();
    u.langTag = q.value(4).toString();
    u.location = q.value(5).toString();
    u.timezone = q.value(6).toString();
    u.metadata = q.value(7).toString();
    u.email = q.value(8).toString();
    u.createTime = q.value(9).toLongLong();
    u.updateTime = q.value(10).toLongLong();
    u.edgeCount = q.value(11).toInt();
    return u;
}

std::optional<UserRecord> one(QSqlQuery q)
{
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
    return q.next() ? q.value(0).toString() : QString();
}

QStringList Users::devicesOf(const QString &userId)
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT id FROM user_devices WHERE user_id = ? ORDER BY id"), {userId});
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QString Users::passwordHash(const QString &userId)
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT COALESCE(password, '') FROM users WHERE id = ?"), {userId});
    return q.next() ? q.value(0).toString() : QString();
}

bool Users::usernameTaken(const QString &username)
{
    return m_db.exec(QStringLiteral("SELECT 1 FROM users WHERE username = ?"), {username}).next();
}

void Users::insert(UserRecord &user, const QString &passwordHash)
{
    if (user.id.isEmpty())
        user.id = ids::newUuid();
    user.createTime = user.updateTime = timeutil::nowMs();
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
    m_db.exec(QStringLiteral("INSERT INTO user_devices (id, user_id) VALUES (?, ?)"), {deviceId, userId});
}

} // namespace quillo::server

/*
 * Keeps groups and their member rows in SQLite through a Database it does not own. A new group is
 * written parent first: the groups row, then the creator, then the others through addMembers,
 * which looks up each id in users before it upserts the member row. create wraps this in its own
 * Transaction; insert and the other writes open none, so a caller that needs several of them to
 * stand or fall together brings one.
 */
#include "store/Groups.h"

#include "core/ApiError.h"
#include "core/Ids.h"
#include "core/Time.h"
#include "store/Database.h"

namespace quillo::server {

QString Groups::create(const QString &creatorId, const QString &name, const QStringList &memberIds,
                       const QString &metadata)
{
    Transaction tx(m_db);
    const QString id = insert(creatorId, name, memberIds, metadata);
    tx.commit();
    return id;
}

QString Groups::insert(const QString &creatorId, const QString &name, const QStringList &memberIds,
                       const QString &metadata)
{
    const QString id = ids::newUuid();
    const qint64 now = timeutil::nowMs();
    m_db.exec(QStringLiteral("INSERT INTO groups (id, creator_id, name, metadata, create_time, update_time) "
                             "VALUES (?, ?, ?, ?, ?, ?)"),
              {id, creatorId, name, metadata, now, now});
    addMembers(id, {creatorId}, SuperAdmin);
    QStringList others = memberIds;
    // addMembers overwrites the state of an existing row, so a creator A left in the list [A, B]
    // would drop from SuperAdmin (0) to Member (2).
    others.removeAll(creatorId);
    addMembers(id, others, Member);
    return id;
}

void Groups::remove(const QString &groupId)
{
    // Member rows go through ON DELETE CASCADE, which SQLite honours only while foreign keys are
    // enabled on the connection.
    m_db.exec(QStringLiteral("DELETE FROM groups WHERE id = ?"), {groupId});
}

bool Groups::exists(const QString &groupId)
{
    return m_db.exec(QStringLiteral("SELECT 1 FROM groups WHERE id = ?"), {groupId}).next();
}

void Groups::rename(const QString &groupId, const QString &name)
{
    m_db.exec(QStringLiteral("UPDATE groups SET name = ?, update_time = ? WHERE id = ?"), {name, timeutil::nowMs(), groupId});
}

void Groups::addMembers(const QString &groupId, const QStringList &userIds, State state)
{
    const qint64 now = timeutil::nowMs();
    for (const QString &user : userIds) {
        if (!m_db.exec(QStringLiteral("SELECT 1 FROM users WHERE id = ?"), {user}).next())
            fail(grpc::InvalidArgument, QStringLiteral("User not found: %1").arg(user));
        // A user who already has a row takes the new state: a JoinRequest (3) added as Member
        // becomes 2.
        m_db.exec(QStringLiteral("INSERT INTO group_members (group_id, user_id, state, update_time) VALUES (?, ?, ?, ?) "
                                 "ON CONFLICT (group_id, user_id) DO UPDATE SET state = excluded.state, "
                                 "update_time = excluded.update_time"),
                  {groupId, user, int(state), now});
    }
}

void Groups::removeMember(const QString &groupId, const QString &userId)
{
    m_db.exec(QStringLiteral("DELETE FROM group_members WHERE group_id = ? AND user_id = ?"), {groupId, userId});
}

bool Groups::isMember(const QString &groupId, const QString &userId)
{
    // States 0 to 2 are membership; a JoinRequest (3) or Banned (4) row exists but does not count.
    return m_db.exec(QStringLiteral("SELECT 1 FROM group_members WHERE group_id = ? AND user_id = ? AND state <= ?"),
                     {groupId, userId, int(Member)}).next();
}

QStringList Groups::members(const QString &groupId)
{
    // Users added in one call share an update_time, so user_id settles the order between them.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT user_id FROM group_members WHERE group_id = ? AND state <= ? "
                                           "ORDER BY update_time, user_id"),
                            {groupId, int(Member)});
    QStringList out;
    while (q.next())
        out << column(q, "user_id").toString();
    return out;
}

} // namespace quillo::server

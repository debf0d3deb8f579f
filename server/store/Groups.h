#pragma once

#include <QString>
#include <QStringList>

namespace quillo::server {

class Database;

// Group records and their members; group channels admit members only. Creating and changing
// groups is the business of the server functions, which call these operations.
class Groups
{
public:
    // Member states as Nakama names them.
    enum State { SuperAdmin = 0, Admin = 1, Member = 2, JoinRequest = 3, Banned = 4 };

    explicit Groups(Database &db) : m_db(db) {}

    // A new group owned by `creatorId` (a super admin) with the other users as members.
    // Unknown user ids are refused with code 3.
    QString create(const QString &creatorId, const QString &name, const QStringList &memberIds,
                   const QString &metadata = QStringLiteral("{}"));
    // The same inside the caller's transaction.
    QString insert(const QString &creatorId, const QString &name, const QStringList &memberIds,
                   const QString &metadata = QStringLiteral("{}"));
    bool exists(const QString &groupId);
    // The group with its members; messages of its channel stay with the caller.
    void remove(const QString &groupId);
    void rename(const QString &groupId, const QString &name);
    void addMembers(const QString &groupId, const QStringList &userIds, State state = Member);
    void removeMember(const QString &groupId, const QString &userId);
    bool isMember(const QString &groupId, const QString &userId);
    QStringList members(const QString &groupId);

private:
    Database &m_db;
};

} // namespace quillo::server

#pragma once

#include "store/Users.h"

#include <QList>
#include <functional>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillo::server {

class Database;
class Notifier;

// The friend graph as Nakama keeps it: one directed edge per side with its state.
class Friends
{
public:
    enum State { Friend = 0, InviteSent = 1, InviteReceived = 2, Blocked = 3 };

    struct Entry
    {
        UserRecord user;
        int state = Friend;
        qint64 updateTime = 0;
    };
    struct Page
    {
        QList<Entry> entries;
        QString cursor;
    };

    Friends(Database &db, Users &users, Notifier &notifier) : m_db(db), m_users(users), m_notifier(notifier) {}

    // Before `add`: may refuse the caller or the users asked for, by throwing ApiError.
    std::function<void(const QString &callerId, const QStringList &userIds)> screenAdd;

    // Every operation takes users that exist and are not the caller.
    void add(const UserRecord &caller, const QStringList &userIds);
    void remove(const QString &callerId, const QStringList &userIds);
    void block(const QString &callerId, const QStringList &userIds);
    Page list(const QString &callerId, int limit, std::optional<int> state, const QString &cursor);

    // The state of the edge from `from` to `to`, if any.
    std::optional<int> edge(const QString &from, const QString &to);

    static constexpr int kMaxEdges = 1000;

private:
    void put(const QString &from, const QString &to, int state, qint64 now);
    void drop(const QString &from, const QString &to);

    Database &m_db;
    Users &m_users;
    Notifier &m_notifier;
};

} // namespace quillo::server

#pragma once

#include "nakama/realtime.pb.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillo::server {

class Connection;

// Who is connected, who has joined which channel, who follows whose status; and fan-out to them.
class Hub
{
public:
    void add(Connection *c);
    // Drops every trace of the socket; followers see its status presence leave.
    void remove(Connection *c);

    QList<Connection *> connectionsOf(const QString &userId) const { return m_byUser.value(userId); }
    bool isOnline(const QString &userId) const;
    QList<nakama::realtime::UserPresence> presencesOf(const QString &userId) const;

    void join(Connection *c, const QString &channelId, bool persistent);
    void leave(Connection *c, const QString &channelId);
    bool userInChannel(const QString &userId, const QString &channelId) const;
    QList<Connection *> channelMembers(const QString &channelId) const { return m_channels.value(channelId); }

    // Appear online with `status`, or offline with nothing; followers receive the change.
    void setStatus(Connection *c, const std::optional<QString> &status);
    void follow(Connection *c, const QStringList &userIds);
    void unfollow(Connection *c, const QStringList &userIds);

    void sendToUser(const QString &userId, const nakama::realtime::Envelope &e) const;
    void sendToChannel(const QString &channelId, const nakama::realtime::Envelope &e) const;
    int connectionCount() const { return m_all.size(); }

private:
    static nakama::realtime::UserPresence presence(const Connection *c);
    void fanOut(const QList<Connection *> &to, const nakama::realtime::Envelope &e) const;
    void notifyFollowers(const QString &userId, const nakama::realtime::Envelope &e) const;

    QSet<Connection *> m_all;
    QHash<QString, QList<Connection *>> m_byUser;
    QHash<QString, QList<Connection *>> m_channels;
    QHash<QString, QList<Connection *>> m_followers;
};

} // namespace quillo::server

#pragma once

#include "chat/ChannelId.h"
#include "chat/MessageHooks.h"
#include "chat/StoredMessage.h"

#include "nakama/api.pb.h"

#include <QJsonObject>
#include <QList>

#include <optional>

namespace quillo::server {

class Database;
class Friends;
class Groups;
class Hub;
class Users;

// Channel access rules, the message store and delivery to the joined sockets.
class Channels
{
public:
    struct HistoryPage
    {
        QList<StoredMessage> messages;
        QString nextCursor;
        QString prevCursor;
        QString cacheableCursor;
    };

    Channels(Database &db, Users &users, Groups &groups, Friends &friends, Hub &hub, MessageHooks &hooks);

    // The channel a join request names, after checking that the user may join it.
    ChannelRef resolveJoin(const QString &userId, const QString &target, int type);
    // Throws ApiError 3 unless the user may read and write the channel.
    void checkAccess(const QString &userId, const ChannelRef &channel);

    StoredMessage send(const QString &userId, const QString &username, const ChannelRef &channel,
                       const QString &content, bool persistent);
    StoredMessage update(const QString &userId, const ChannelRef &channel, const QString &messageId,
                         const QString &content);
    // Stores and delivers a message the server writes itself (no sender, or on a user's behalf);
    // one that is not `persistent` is only delivered.
    StoredMessage postSystemMessage(const ChannelRef &channel, const QJsonObject &content,
                                    const QString &senderId = {}, const QString &username = {},
                                    bool persistent = true);
    // The stored message with this id, if any.
    std::optional<StoredMessage> message(const QString &messageId);
    // The store position of the channel's newest message, 0 when it has none.
    qint64 lastPosition(const ChannelRef &channel);
    // Inside the caller's transaction: deletes the channel's messages and gives their ids.
    QStringList dropHistory(const ChannelRef &channel);
    HistoryPage history(const QString &userId, const ChannelRef &channel, int limit, bool forward,
                        const QString &cursor);

    static nakama::api::ChannelMessage toProto(const StoredMessage &m);
    static constexpr int kMaxContentBytes = 64 * 1024;

private:
    StoredMessage store(const ChannelRef &channel, const QString &senderId, const QString &username,
                        const QString &contentText, bool system, bool persistent);
    void deliver(const StoredMessage &m);

    Database &m_db;
    Users &m_users;
    Groups &m_groups;
    Friends &m_friends;
    Hub &m_hub;
    MessageHooks &m_hooks;
};

} // namespace quillo::server

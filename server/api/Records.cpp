/*
 * Turns user and message records into the JSON objects that the REST routes return. Empty texts go
 * through putText and are left out, while times and a few fields that carry meaning at their
 * default are always written. A user's online flag is not in the record but asked from the hub at
 * that moment.
 */
#include "api/Records.h"

#include "chat/StoredMessage.h"
#include "core/Time.h"
#include "realtime/Hub.h"
#include "store/Users.h"

namespace quillo::server::records {
namespace {

void putText(QJsonObject &o, const QString &key, const QString &value)
{
    if (!value.isEmpty())
        o.insert(key, value);
}

} // namespace

QJsonObject user(const UserRecord &u, const Hub &hub)
{
    QJsonObject o;
    putText(o, QStringLiteral("id"), u.id);
    putText(o, QStringLiteral("username"), u.username);
    putText(o, QStringLiteral("display_name"), u.displayName);
    putText(o, QStringLiteral("avatar_url"), u.avatarUrl);
    putText(o, QStringLiteral("lang_tag"), u.langTag);
    putText(o, QStringLiteral("location"), u.location);
    putText(o, QStringLiteral("timezone"), u.timezone);
    // Always present, and a string holding JSON, not a nested object.
    o.insert(QStringLiteral("metadata"), u.metadata.isEmpty() ? QStringLiteral("{}") : u.metadata);
    // Online and edge_count are left out when false or zero.
    if (hub.isOnline(u.id))
        o.insert(QStringLiteral("online"), true);
    if (u.edgeCount)
        o.insert(QStringLiteral("edge_count"), u.edgeCount);
    o.insert(QStringLiteral("create_time"), timeutil::rfc3339(u.createTime));
    o.insert(QStringLiteral("update_time"), timeutil::rfc3339(u.updateTime));
    return o;
}

QJsonObject message(const StoredMessage &m)
{
    QJsonObject o;
    putText(o, QStringLiteral("channel_id"), m.channel.id());
    putText(o, QStringLiteral("message_id"), m.id);
    // Written even when 0, as is `persistent` when false, so a client need not guess at a missing
    // value.
    o.insert(QStringLiteral("code"), m.code);
    putText(o, QStringLiteral("sender_id"), m.senderId);
    putText(o, QStringLiteral("username"), m.username);
    putText(o, QStringLiteral("content"), m.content);
    o.insert(QStringLiteral("create_time"), timeutil::rfc3339(m.createTime));
    o.insert(QStringLiteral("update_time"), timeutil::rfc3339(m.updateTime));
    o.insert(QStringLiteral("persistent"), m.persistent);
    // Whichever of these four the channel leaves empty does not appear.
    putText(o, QStringLiteral("room_name"), m.channel.roomName);
    putText(o, QStringLiteral("group_id"), m.channel.groupId);
    putText(o, QStringLiteral("user_id_one"), m.channel.userOne);
    putText(o, QStringLiteral("user_id_two"), m.channel.userTwo);
    return o;
}

} // namespace quillo::server::records

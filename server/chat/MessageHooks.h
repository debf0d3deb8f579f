#pragma once

#include "chat/StoredMessage.h"

#include <QJsonObject>

#include <functional>
#include <optional>

namespace quillo::server {

class Database;

// Where the server functions shape chat traffic. Each hook is optional; the "before" hooks run
// inside the store transaction, so what they write commits together with the message, and they
// refuse a message by throwing ApiError.
struct MessageHooks
{
    struct NewMessage
    {
        const ChannelRef &channel;
        const QString &messageId;
        qint64 createTime;
        const QString &senderId;
        bool system;      // posted by the server itself, not sent by a user
        bool persistent;  // will be stored
    };
    // Before a user's new message is stored: the message the sender already stored with this very
    // content's id (a resend after an unanswered send), which is then answered instead, and
    // nothing is stored or delivered.
    std::function<std::optional<StoredMessage>(const QString &senderId, const ChannelRef &, const QJsonObject &content)>
        findResent;
    // Before a new message is stored: may rewrite the content (e.g. give it a sequence number).
    std::function<void(Database &, const NewMessage &, QJsonObject &content)> beforeSend;
    // Before the sender's update of `existing` is stored: `content` starts as the requested content
    // and may be turned into something else (e.g. a deletion request into the deleted message).
    std::function<void(Database &, const StoredMessage &existing, QJsonObject &content)> beforeUpdate;
    // After a new or updated message was committed and delivered.
    std::function<void(const StoredMessage &, bool updated)> afterStore;
    // Before the access rules judge a join: may refuse it first, with a code of its own.
    std::function<void(const QString &userId, const ChannelRef &channel)> screenJoin;
    // Before a user joins a channel the access rules admit them to; may refuse by throwing.
    std::function<void(const QString &userId, const ChannelRef &channel)> beforeJoin;
    // Before a user reads a channel's history: answers the store position after which the user may
    // read (0 for all), or refuses by throwing.
    std::function<qint64(const QString &userId, const ChannelRef &channel)> historyFloor;
};

} // namespace quillo::server

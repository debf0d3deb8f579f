#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace nakama::api {
class ChannelMessage;
class Notification;
} // namespace nakama::api

namespace quillo::service {

// A channel message as the room model reads it, from the socket or from a history page.
struct WireMessage {
    QString channelId;
    QString messageId;
    QString senderId;
    QString username;
    QString content; // JSON text
    QDateTime createTime;

    static WireMessage fromProto(const nakama::api::ChannelMessage &message);
    // A history entry; none when it lacks a message id.
    static std::optional<WireMessage> fromJson(const QJsonObject &message);
};

struct WireNotification {
    int code = 0;
    QString subject;

    static WireNotification fromProto(const nakama::api::Notification &notification);
};

struct WirePresence {
    QString userId;
    QString sessionId;
};

} // namespace quillo::service

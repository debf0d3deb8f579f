#pragma once

#include <QString>

namespace quillo::server {

class Database;
class Hub;

// Notification codes Nakama uses; positive codes belong to the application.
namespace notification {
inline constexpr int DirectMessageRequest = -1;
inline constexpr int FriendRequest = -2;
inline constexpr int FriendAccepted = -3;
inline constexpr int GroupAdd = -4;
} // namespace notification

// Stores a notification (when persistent) and pushes it to every socket of the user.
class Notifier
{
public:
    Notifier(Database &db, Hub &hub) : m_db(db), m_hub(hub) {}

    // `content` is JSON object text. Persistent ones are written before they are pushed.
    void notify(const QString &userId, int code, const QString &subject, const QString &content,
                const QString &senderId = {}, bool persistent = true);
    // Drops the stored notifications the user caused in other users' inboxes (friend requests).
    void forgetSentBy(const QString &senderId);

private:
    Database &m_db;
    Hub &m_hub;
};

} // namespace quillo::server

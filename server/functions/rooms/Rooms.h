#pragma once

#include "chat/ChannelId.h"
#include "chat/MessageHooks.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace quillo::server {

class Database;
class MediaStore;
struct AccountHooks;
struct Services;

// Quillo's chat rooms over the service's channels: a one-to-one room per direct-message channel
// (made when either user joins it) and group rooms with an owner. Per room the members with their
// join order, read mark and history floor, the last sequence number, the preview and the title.
// Every visible message gets the next sequence number in the transaction that stores it.
class Rooms
{
public:
    static constexpr int kMaxMembers = 100;

    struct Room
    {
        QString id;
        ChannelRef channel;
        bool group = false;
        QString title;
        QString ownerId;
        qint64 lastSeq = 0;
    };

    Rooms(Services &services, MediaStore &media, qint64 sentIdLifetimeMs);

    // Set unless guests are open: whether a user finished sign-up. A guest then joins and reads
    // no channel, and the only channels are Quillo's rooms between members.
    std::function<bool(const QString &userId)> signedUp;

    // Sets the message hooks and the account hooks given.
    void install(AccountHooks &accountHooks);

    // BAD_REQUEST for text that is no room id, NOT_MEMBER unless the user is a present member.
    Room memberRoom(const QString &roomId, const QString &userId);

    QJsonObject list(const QString &userId, qint64 since);
    QJsonObject state(const Room &room);
    void read(const Room &room, const QString &userId, qint64 seq);
    QString createGroup(const QString &ownerId, const QString &title, const QStringList &memberIds);
    void rename(const Room &room, const QString &userId, const QString &title);
    void invite(const Room &room, const QString &userId, const QStringList &memberIds);
    void kick(const Room &room, const QString &userId, const QString &targetId);
    void leave(const Room &room, const QString &userId);
    // Forgets client ids of messages sent longer ago than they are remembered.
    void purgeSentIds();

private:
    // What a change leaves to do once its transaction committed.
    struct Followups
    {
        struct Post
        {
            ChannelRef channel;
            QJsonObject content;
        };
        QList<Post> posts;
        QList<std::pair<QString, QString>> unjoin;  // user, channel id
        QStringList notify;
        QStringList files;
    };

    std::optional<Room> find(const QString &roomId);
    bool isActive(const QString &roomId, const QString &userId);
    void ensureDirect(const ChannelRef &channel, const QString &opener);
    // Makes the user a present member again (or for the first time), reading from `sinceMs` on
    // (now when 0).
    void enter(const Room &room, const QString &userId, Followups &out, qint64 sinceMs = 0);
    void drop(const Room &room, const QString &userId, Followups &out);
    void closeRoom(const Room &room, Followups &out);
    void touch(const QString &roomId);
    void flush(Followups out);
    QJsonObject memberMessage(const QString &userId, qint64 seq);
    void requireFriends(const QString &userId, const QStringList &others);
    static QStringList userIds(const QStringList &texts, const QString &self);

    std::optional<StoredMessage> findResent(const QString &senderId, const ChannelRef &channel,
                                            const QJsonObject &content);
    void screenJoin(const QString &userId, const ChannelRef &channel);
    bool blockedBy(const QString &userId, const QString &senderId);
    void beforeSend(Database &, const MessageHooks::NewMessage &m, QJsonObject &content);
    void beforeUpdate(Database &, const StoredMessage &existing, QJsonObject &content);
    void beforeJoin(const QString &userId, const ChannelRef &channel);
    qint64 historyFloor(const QString &userId, const ChannelRef &channel);
    void beforeDelete(const QString &userId);

    Services &m_services;
    MediaStore &m_media;
    qint64 m_sentIdLifetimeMs;
    Followups m_pending;       // of the message being stored
    Followups m_afterDelete;   // of the account being deleted
};

QString checkedTitle(const QString &text);  // BAD_TITLE: 1 to 30 characters after trimming

} // namespace quillo::server

#pragma once

#include "ChatMessage.h"
#include "Person.h"

#include <QDateTime>
#include <QFlags>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>

namespace quillo::service {

class ChatService;
struct RoomData;

// What changed in a room beside its messages, as the service announces it.
enum class RoomChange {
    title = 0x1,   // the title or the picture
    members = 0x2, // who is in it, their cards, the owner
    last = 0x4,    // its last message: sequence number, preview, time
    reads = 0x8,   // read marks, and with them the unread counts
    events = 0x10, // a group's events (members in and out, title, owner)
};
Q_DECLARE_FLAGS(RoomChanges, RoomChange)
Q_DECLARE_OPERATORS_FOR_FLAGS(RoomChanges)

// One chat room. A handle: copies refer to the same room, which the service changes in place and
// announces (messages added, changed or removed, and the room's other changes). A
// default-constructed room is null.
class ChatRoom {
public:
    ChatRoom() = default;
    ChatRoom(QString roomId, bool group, QString target);

    bool isNull() const { return !_d; }
    explicit operator bool() const { return bool(_d); }
    bool operator==(const ChatRoom &other) const { return _d == other._d; }
    bool operator!=(const ChatRoom &other) const { return _d != other._d; }

    const QString &id() const;
    bool isGroup() const;
    const QString &target() const; // the other user's id, or the group id
    const QString &title() const;
    const QString &avatar() const;
    const QString &owner() const;
    qint64 lastSeq() const;
    const QString &preview() const;
    const QDateTime &lastTime() const;
    // The last message's time, or for a room without one the time this client first knew it:
    // what the room list sorts by.
    QDateTime activeAt() const;
    // Oldest first, ordered by (time, seq).
    const QList<ChatMessage> &messages() const;
    // A group's member, title and owner changes, oldest first; `t` is the system type and `extra`
    // its keys ("user", "name", "title").
    const QList<ChatMessage> &events() const;
    // Members with the highest sequence number each has read.
    const QHash<QString, qint64> &reads() const;
    // Cards of members and of former members whose cards were seen.
    const QHash<QString, Person> &people() const;

    int memberCount() const;
    // Last sequence minus the user's read sequence, never below 0; 0 without a reads entry.
    qint64 unreadFor(const QString &userId) const;
    // Members other than the sender who have not read the message yet; 0 for seq 0.
    int unreadCount(const ChatMessage &message) const;
    // The card of the message's sender, or one made from the message itself.
    Person sender(const ChatMessage &message) const;
    // The message with this id, or nullptr.
    const ChatMessage *message(const QString &messageId) const;
    // Where the message with this id is in messages(), or -1.
    int indexOf(const QString &messageId) const;

    // For the service and its room model.
    RoomData &_data() const { return *_d; }

private:
    std::shared_ptr<RoomData> _d;
};

} // namespace quillo::service

Q_DECLARE_METATYPE(quillo::service::ChatRoom)
Q_DECLARE_METATYPE(quillo::service::RoomChanges)

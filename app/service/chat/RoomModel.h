#pragma once

#include "ChatRoom.h"
#include "RoomData.h"
#include "WireTypes.h"

#include <QJsonObject>
#include <QStringList>

namespace quillo::service {

// What steps of the room model changed: messages (by id) added, changed in place and removed,
// and the room's other changes. The service announces it once the steps are done.
struct RoomDelta {
    QStringList added;
    QStringList changed;
    QStringList removed;
    RoomChanges room;

    bool isEmpty() const { return added.isEmpty() && changed.isEmpty() && removed.isEmpty() && !room; }
    RoomDelta &operator+=(const RoomDelta &other);
};

} // namespace quillo::service

// How the service's answers and messages change a room. Anything malformed is ignored: the
// room stays as it was. Each step yields what it changed.
namespace quillo::service::roomModel {

// A chat_list entry of a room the user belongs to. A list older than what the room holds never
// rolls it back.
RoomDelta applyListEntry(RoomData &room, const QJsonObject &entry);
// A chat_room_state answer: members with their read marks, cards, last sequence and owner.
RoomDelta applyState(RoomData &room, const QJsonObject &state);
// One channel message, visible or system; a new visible message is in `added`.
RoomDelta apply(RoomData &room, const WireMessage &message);
// A message the history store held, in its place; nothing when the room has it.
RoomDelta addStored(RoomData &room, const ChatMessage &message);
// The local id of an own message on its way.
QString outgoingId(const QString &clientId);
// An own message on its way (pending), shown until the service's copy replaces it.
RoomDelta addOutgoing(RoomData &room, ChatMessage message);
// The service stored the message under `messageId` (its acknowledgement): the local copy becomes
// that message, unless the delivered copy already replaced it. Empty when it was not there.
RoomDelta settleOutgoing(RoomData &room, const QString &localId, const QString &messageId, const QDateTime &time);
// An own message's way: pending again for a resend, or failed.
RoomDelta setDelivery(RoomData &room, const QString &messageId, ChatMessage::Delivery delivery);
// Takes the message out of the room.
RoomDelta remove(RoomData &room, const QString &messageId);

// Raises the user's read mark to `seq`; adds the member when missing.
RoomDelta advanceRead(RoomData &room, const QString &userId, qint64 seq);
// Sets the user's read mark, up or down (the user's own, put back when the service refused it).
RoomDelta setRead(RoomData &room, const QString &userId, qint64 seq);
// A member leaves the room.
RoomDelta removeMember(RoomData &room, const QString &userId);
// A new title, as the service gave it.
RoomDelta setTitle(RoomData &room, const QString &title);

// A JSON number or decimal text as an integer; `fallback` otherwise.
qint64 integerOf(const QJsonValue &value, qint64 fallback = 0);

} // namespace quillo::service::roomModel

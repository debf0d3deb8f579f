#pragma once

#include "RoomData.h"
#include "WireTypes.h"

#include <QJsonObject>

// How the service's answers and messages change a room. Anything malformed is ignored: the
// room stays as it was.
namespace quillo::service::roomModel {

// A chat_list entry of a room the user belongs to. A list older than what the room holds never
// rolls it back.
void applyListEntry(RoomData &room, const QJsonObject &entry);
// A chat_room_state answer: members with their read marks, cards, last sequence and owner.
void applyState(RoomData &room, const QJsonObject &state);
// One channel message, visible or system. True when it added a new visible message.
bool apply(RoomData &room, const WireMessage &message);
// Raises the user's read mark to `seq`; adds the member when missing.
void advanceRead(RoomData &room, const QString &userId, qint64 seq);

// A JSON number or decimal text as an integer; `fallback` otherwise.
qint64 integerOf(const QJsonValue &value, qint64 fallback = 0);

} // namespace quillo::service::roomModel

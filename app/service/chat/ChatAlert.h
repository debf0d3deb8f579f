#pragma once

#include "ChatRoom.h"

#include <QMetaType>

namespace quillo::service {

enum class AlertKind { message, friendRequest };

// An event for the home screen: a new message from someone else (room set) or a friend request
// (room null).
struct ChatAlert {
    AlertKind kind = AlertKind::message;
    ChatRoom room;
};

} // namespace quillo::service

Q_DECLARE_METATYPE(quillo::service::ChatAlert)

#pragma once

#include "service/chat/ChatAlert.h"

#include <QString>

#include <optional>

namespace quillo::ui {

// Whether an alert reaches the alert sound, and as what: none when it is dropped, else true for a
// friend request and false for a message. A message in the room the user is looking at (its chat
// screen open while the app is in the foreground) is dropped, and so is one the signed-in user
// sent.
std::optional<bool> alertRoute(const service::ChatAlert &alert, const std::optional<QString> &openRoomId,
                               bool foreground, const QString &myUserId);

} // namespace quillo::ui

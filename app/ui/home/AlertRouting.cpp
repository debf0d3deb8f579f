#include "AlertRouting.h"

namespace quillo::ui {

std::optional<bool> alertRoute(const service::ChatAlert &alert, const std::optional<QString> &openRoomId,
                               bool foreground, const QString &myUserId)
{
    if (alert.kind == service::AlertKind::friendRequest)
        return true;
    const service::ChatRoom &room = alert.room;
    if (room.isNull())
        return std::nullopt;
    if (foreground && openRoomId && *openRoomId == room.id())
        return std::nullopt;
    // The service raises no alert for the user's own messages; a message from another device of
    // the same user that slipped through still stays silent.
    if (!room.messages().isEmpty() && room.messages().constLast().senderId == myUserId)
        return std::nullopt;
    return false;
}

} // namespace quillo::ui

#pragma once

#include "service/chat/ChatRoom.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace quillo::service {
class ChatService;
}

namespace quillo::ui {

// What a caller hands to openRoom: an asynchronous operation that yields the room to show (the
// room itself, or one the service opens or creates first).
using RoomSource = std::function<QCoro::Task<service::ChatRoom>()>;

// A message the chat screen opens at: a hit of a search for `words`, shown as the room's search
// shows its hits.
struct FoundAt {
    QString words;
    QString messageId;
};

// Opens the chat screen for the room the source yields, as one guarded tap: in the detail pane of
// the wide home layout when `context` sits in one, else as a new page on the navigator of
// `context` (with `replace`, in place of the current page); with `at`, at that message. A failure
// of the source or of opening shows a toast with its text. Ends once the screen is shown, not
// when it closes.
QCoro::Task<> openRoom(QWidget *context, service::ChatService *chat, RoomSource source, bool replace = false,
                       std::optional<FoundAt> at = std::nullopt);
// The same for a room already in hand.
QCoro::Task<> openRoom(QWidget *context, service::ChatService *chat, service::ChatRoom room, bool replace = false);

// The room whose chat screen is open: one per application.
class OpenRoomId : public QObject {
    Q_OBJECT

public:
    static OpenRoomId &instance();
    const std::optional<QString> &id() const { return _id; }
    void set(std::optional<QString> id);

signals:
    void changed();

private:
    std::optional<QString> _id;
};

// The id of the room whose chat screen is open, or none.
inline const std::optional<QString> &openRoomId()
{
    return OpenRoomId::instance().id();
}

} // namespace quillo::ui

/*
 * Turns the home window's shortcuts into opened rooms. The quick switcher and the message search
 * each run as a detached coroutine: show a dialog, wait for the choice, check that home still
 * exists, then look up the room. Stepping to the next room works directly on the room list's
 * order. All three end in openFrom, which picks the screen to open from and whether the current
 * chat is replaced.
 */
#include "HomeKeys.h"

#include "diagnostics/Async.h"
#include "service/chat/ChatService.h"
#include "ui/chat/ChatPage.h"
#include "ui/chat/OpenRoom.h"
#include "ui/home/FriendListModel.h"
#include "ui/home/HomePage.h"
#include "ui/home/PaintedList.h"
#include "ui/home/QuickSwitcher.h"
#include "ui/home/RoomListModel.h"
#include "ui/home/RoomSearch.h"
#include "ui/kit/Navigator.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/WindowKeys.h"

#include <QKeyEvent>
#include <QPointer>

namespace quillo::ui {

namespace {

// Wraps a room already at hand as a task, so that it fits the same RoomSource as a room that must
// first be requested.
QCoro::Task<service::ChatRoom> given(service::ChatRoom room)
{
    co_return service::ChatRoom(room);
}

// Opens a room as a tap in the room list would; in the narrow layout a chat screen already open
// gives way to the new one instead of piling up under it.
void openFrom(HomePage *home, RoomSource source, std::optional<FoundAt> at = std::nullopt)
{
    // The wide layout keeps the room list as context and replaces nothing. The narrow one uses the
    // top page of the root navigator, and replaces it only if it is a chat.
    QWidget *context = home->roomList();
    bool replace = false;
    if (!home->wide()) {
        if (Navigator *root = Navigator::rootOf(home); root && root->top()) {
            context = root->top();
            replace = qobject_cast<ChatPage *>(root->top()) != nullptr;
        }
    }
    diagnostics::runDetached(openRoom(context, &home->chat(), std::move(source), replace, std::move(at)));
}

// Rooms come first, then mutual friends. The position in this list is what the switcher returns,
// so the order has to stay fixed while the dialog is open.
QList<QuickTarget> targetsOf(HomePage *home)
{
    QList<QuickTarget> targets;
    RoomListModel *rooms = home->roomModel();
    // Applies a refresh the model may still be holding back, so that the rows match the current
    // rooms.
    rooms->flush();
    for (int row = 0; row < rooms->rowCount(); ++row) {
        const service::ChatRoom room = rooms->roomAt(row);
        targets.append({QuickTarget::Kind::room, room.id(), room.title(), room.isGroup() ? QString() : room.avatar(),
                        room.isGroup()});
    }
    for (const service::Person &person : home->friendModel()->mutualFriends())
        targets.append({QuickTarget::Kind::friend_, person.id, person.name, person.avatar, false});
    return targets;
}

QCoro::Task<> switching(QPointer<HomePage> home)
{
    const QList<QuickTarget> targets = targetsOf(home);
    // Named: GCC 12 destroys temporaries of a co_await expression twice.
    auto asking = showDialog(home->listPage(), new QuickSwitcher(targets));
    const QVariant chosen = co_await std::move(asking);
    // The home screen may have been destroyed while the dialog was open, so the pointer is checked
    // before each further use. An invalid value means nothing was chosen.
    if (!home || !chosen.isValid())
        co_return;
    const QuickTarget target = targets.value(chosen.toInt());
    service::ChatService *chat = &home->chat();
    if (target.kind == QuickTarget::Kind::room) {
        // Looked up again by id, because the room may have gone while the dialog was open.
        const service::ChatRoom room = chat->room(target.id);
        if (!room.isNull())
            openFrom(home, [room] { return given(room); });
        co_return;
    }
    const QString id = target.id;
    openFrom(home, [chat, id]() { return chat->openDirect(id); });
}

QCoro::Task<> searching(QPointer<HomePage> home)
{
    auto asking = showDialog(home->listPage(), new RoomSearch(&home->chat()));
    const QVariant chosen = co_await std::move(asking);
    if (!home || !chosen.isValid())
        co_return;
    const QStringList hit = chosen.toStringList(); // room id, message id, words
    const service::ChatRoom room = home->chat().room(hit.value(0));
    // FoundAt takes the words first and the message id second, the reverse of their order in the
    // hit.
    if (!room.isNull())
        openFrom(home, [room] { return given(room); }, FoundAt{hit.value(2), hit.value(1)});
}

} // namespace

void openRoomSearch(HomePage *home)
{
    diagnostics::runDetached(searching(home));
}

void openQuickSwitcher(HomePage *home)
{
    diagnostics::runDetached(switching(home));
}

void openNextRoom(HomePage *home, int step)
{
    RoomListModel *rooms = home->roomModel();
    rooms->flush();
    if (rooms->rowCount() == 0)
        return;
    const std::optional<QString> open = openRoomId();
    // An open room without a row counts like no open room, so stepping then starts from an end of
    // the list.
    const int current = open ? rooms->rowOf(*open) : -1;
    // With no room open, ↓ starts at the top of the list and ↑ at its end.
    const int next = current < 0 ? (step > 0 ? 0 : rooms->rowCount() - 1) : current + step;
    // Stepping stops at the ends instead of wrapping. With five rooms and row 4 open, a step of 1
    // gives 5 and nothing happens; with none open, a step of -1 gives row 4.
    if (next < 0 || next >= rooms->rowCount() || next == current)
        return;
    const service::ChatRoom room = rooms->roomAt(next);
    openFrom(home, [room] { return given(room); });
}

void installHomeKeys(HomePage *home)
{
    onWindowKeys(home, [home](QKeyEvent *event) {
        // Arrow keys on the keypad carry an extra modifier, which would make the exact comparisons
        // below fail.
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        if (event->key() == Qt::Key_K && mods == Qt::ControlModifier) {
            // A held key still counts as handled, but its repeats don't stack further dialogs. Alt
            // with an arrow has no such check, so holding it walks through the rooms.
            if (!event->isAutoRepeat())
                openQuickSwitcher(home);
            return true;
        }
        if (event->key() == Qt::Key_F && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
            if (!event->isAutoRepeat())
                openRoomSearch(home);
            return true;
        }
        if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && mods == Qt::AltModifier) {
            openNextRoom(home, event->key() == Qt::Key_Up ? -1 : 1);
            return true;
        }
        return false;
    });
}

} // namespace quillo::ui

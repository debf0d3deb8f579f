/*
 * Opens a chat screen for a room that first has to be awaited, and holds the application's current
 * room id. openRoom passes an action to guardTap; the action awaits the source, builds the page
 * and lets show choose a detail pane or a navigator. Widget and service are held in QPointers,
 * because either can be destroyed during a wait.
 */
#include "OpenRoom.h"

#include "diagnostics/Async.h"
#include "service/chat/ChatService.h"
#include "ui/chat/ChatPage.h"
#include "ui/kit/DetailPane.h"
#include "ui/kit/ErrorText.h"
#include "ui/kit/Navigator.h"
#include "ui/kit/TapGuard.h"

#include <QPointer>

namespace quillo::ui {

using service::ChatRoom;
using service::ChatService;

namespace {

// Shows the page and returns at once: the page's own result is nobody's business here.
void show(QWidget *view, Page *page, bool replace)
{
    // A pane wins over any navigator, and `replace` plays no part there.
    if (DetailPane *pane = DetailPane::maybeOf(view)) {
        diagnostics::runDetached(pane->show(page));
        return;
    }
    Navigator *nav = Navigator::of(view);
    if (!nav)
        nav = Navigator::rootOf(view);
    if (!nav) {
        // Nothing has taken the page over yet, so it is deleted here.
        delete page;
        return;
    }
    diagnostics::runDetached(replace ? nav->replace(page) : nav->push(page));
}

// The guarded part: await the room, then show its screen. A plain coroutine, so that everything it
// needs lives in its own frame.
QCoro::Task<> openGuarded(QPointer<QWidget> view, QPointer<ChatService> service, RoomSource source, bool replace,
                          std::optional<FoundAt> at)
{
    auto awaiting = source();
    const ChatRoom room = co_await std::move(awaiting);
    // A null room ends the opening quietly, without a toast.
    if (!view || !service || room.isNull())
        co_return;
    auto *page = new ChatPage(service, room);
    if (at)
        page->showFound(at->words, at->messageId);
    show(view, page, replace);
}

// Taking the room by value keeps a copy in the coroutine's own frame.
QCoro::Task<ChatRoom> given(ChatRoom room)
{
    co_return ChatRoom(room);
}

} // namespace

QCoro::Task<> openRoom(QWidget *context, ChatService *chat, RoomSource source, bool replace, std::optional<FoundAt> at)
{
    QPointer<QWidget> view = context;
    QPointer<ChatService> service = chat;
    try {
        std::function<QCoro::Task<>()> action = [view, service, source, replace, at] {
            return openGuarded(view, service, source, replace, at);
        };
        auto guarded = guardTap(context, std::move(action));
        co_await std::move(guarded);
    } catch (...) {
        if (view)
            toastError(view, std::current_exception());
    }
}

QCoro::Task<> openRoom(QWidget *context, ChatService *chat, ChatRoom room, bool replace)
{
    RoomSource source = [room] { return given(room); };
    auto opening = openRoom(context, chat, std::move(source), replace);
    co_await std::move(opening);
}

OpenRoomId &OpenRoomId::instance()
{
    static OpenRoomId one;
    return one;
}

void OpenRoomId::set(std::optional<QString> id)
{
    if (id == _id)
        return;
    // Stored before the signal, so slots that read id() get the new value.
    _id = std::move(id);
    emit changed();
}

} // namespace quillo::ui

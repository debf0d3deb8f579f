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
    if (DetailPane *pane = DetailPane::maybeOf(view)) {
        diagnostics::runDetached(pane->show(page));
        return;
    }
    Navigator *nav = Navigator::of(view);
    if (!nav)
        nav = Navigator::rootOf(view);
    if (!nav) {
        delete page;
        return;
    }
    diagnostics::runDetached(replace ? nav->replace(page) : nav->push(page));
}

} // namespace

QCoro::Task<> openRoom(QWidget *context, ChatService *chat, RoomSource source, bool replace)
{
    QPointer<QWidget> view = context;
    QPointer<ChatService> service = chat;
    // Named: GCC 12 destroys temporaries of a co_await expression twice.
    std::function<QCoro::Task<>()> action = [view, service, source, replace]() -> QCoro::Task<> {
        ChatRoom room = co_await source();
        if (!view || !service || room.isNull())
            co_return;
        show(view, new ChatPage(service, room), replace);
    };
    try {
        co_await guardTap(context, std::move(action));
    } catch (...) {
        if (view)
            toastError(view, std::current_exception());
    }
}

QCoro::Task<> openRoom(QWidget *context, ChatService *chat, ChatRoom room, bool replace)
{
    RoomSource source = [room]() -> QCoro::Task<ChatRoom> { co_return room; };
    co_await openRoom(context, chat, std::move(source), replace);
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
    _id = std::move(id);
    emit changed();
}

} // namespace quillo::ui

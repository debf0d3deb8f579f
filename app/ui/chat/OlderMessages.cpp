#include "OlderMessages.h"

#include "diagnostics/Async.h"
#include "service/chat/ChatService.h"
#include "ui/chat/MessageView.h"

#include <QScrollBar>
#include <QTimer>

namespace quillo::ui {

OlderMessages::OlderMessages(service::ChatService *chat, service::ChatRoom room, MessageView *view)
    : QObject(view)
    , _chat(chat)
    , _room(std::move(room))
    , _view(view)
{
    // Checked after the list has laid out what changed, not while it does.
    auto later = [this] { QTimer::singleShot(0, this, &OlderMessages::_check); };
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, later);
    connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this, later);
    later();
}

void OlderMessages::_check()
{
    if (_loading || !_chat || !_chat->hasOlder(_room) || !_view->isVisible())
        return;
    const QScrollBar *bar = _view->verticalScrollBar();
    if (bar->value() > bar->minimum())
        return;
    diagnostics::runDetached(_load());
}

QCoro::Task<> OlderMessages::_load()
{
    QPointer<OlderMessages> self(this);
    _loading = true;
    emit loadingChanged(true);
    int added = 0;
    try {
        added = co_await _chat->loadOlder(_room);
    } catch (...) {
        // Unreachable service: the banner says so; the next scroll to the top asks again.
    }
    if (!self)
        co_return;
    _loading = false;
    emit loadingChanged(false);
    // A list too short to scroll gets no scroll signals: the next page follows by itself. A
    // scrolling list checks again once it has laid the new rows out (its range changes).
    if (added > 0 && _view->verticalScrollBar()->maximum() == 0)
        QTimer::singleShot(0, this, &OlderMessages::_check);
}

} // namespace quillo::ui

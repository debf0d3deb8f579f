#include "OlderMessages.h"

#include "diagnostics/Async.h"
#include "service/chat/ChatService.h"
#include "ui/chat/MessageView.h"
#include "ui/kit/Spinner.h"

#include <QScrollBar>

namespace quillo::ui {

OlderMessages::OlderMessages(service::ChatService *chat, service::ChatRoom room, MessageView *view)
    : QObject(view)
    , _chat(chat)
    , _room(std::move(room))
    , _view(view)
    , _spinner(new Spinner(24, 2.5, view))
{
    _spinner->setAccessibleName(QStringLiteral("이전 메시지를 불러오는 중"));
    _spinner->hide();
    // Pages from the store come at once: only a wait for the service shows the spinner.
    _spinnerDelay.setSingleShot(true);
    _spinnerDelay.setInterval(250);
    connect(&_spinnerDelay, &QTimer::timeout, this, [this] {
        const QRect area = _view->viewport()->geometry();
        _spinner->move(area.center().x() - _spinner->width() / 2, area.top() + 12);
        _spinner->show();
        _spinner->raise();
    });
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
    diagnostics::runDetached(_loadOnScroll());
}

QCoro::Task<int> OlderMessages::load()
{
    if (_loading || !_chat)
        co_return 0;
    QPointer<OlderMessages> self(this);
    _setLoading(true);
    int added = 0;
    std::exception_ptr failure;
    try {
        added = co_await _chat->loadOlder(_room);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        _setLoading(false);
    if (failure)
        std::rethrow_exception(failure);
    co_return added;
}

QCoro::Task<> OlderMessages::_loadOnScroll()
{
    QPointer<OlderMessages> self(this);
    int added = 0;
    try {
        added = co_await load();
    } catch (...) {
        // Unreachable service: the banner says so; the next scroll to the top asks again.
    }
    // A list too short to scroll gets no scroll signals: the next page follows by itself. A
    // scrolling list checks again once it has laid the new rows out (its range changes).
    if (self && added > 0 && _view->verticalScrollBar()->maximum() == 0)
        QTimer::singleShot(0, this, &OlderMessages::_check);
}

void OlderMessages::_setLoading(bool loading)
{
    _loading = loading;
    if (loading) {
        _spinnerDelay.start();
    } else {
        _spinnerDelay.stop();
        _spinner->hide();
    }
    emit loadingChanged(loading);
}

} // namespace quillo::ui

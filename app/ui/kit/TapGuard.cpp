/*
 * Keeps one start time for the whole process and uses it to refuse taps while a guarded action is
 * running. guardTap sets and clears that time around the action, while openPage only consults it
 * before handing the page to a detail pane or navigator. The state has no lock, so calls belong on
 * the GUI thread.
 */
#include "TapGuard.h"

#include "ui/kit/DetailPane.h"
#include "ui/kit/Navigator.h"
#include "ui/kit/Overlay.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace quillo::ui {

namespace {

qint64 monotonicMicros()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.nsecsElapsed() / 1000;
}

std::function<qint64()> &clock()
{
    static std::function<qint64()> now = monotonicMicros;
    return now;
}

std::optional<qint64> &startTime()
{
    static std::optional<qint64> start;
    return start;
}

bool coveredOrHidden(const QWidget *view)
{
    if (!view || !view->isVisible())
        return true;
    Overlay *top = Overlay::topOf(view);
    // With an overlay open, only views inside the topmost one may act.
    if (top && Overlay::of(view) != top)
        return true;
    const Page *page = Page::of(view);
    return page && !page->isTopmost();
}

} // namespace

bool _canTap(const QWidget *view)
{
    if (coveredOrHidden(view))
        return false;
    const std::optional<qint64> start = startTime();
    // The comparison is strict: at exactly 10,000,000 microseconds the tap is still refused.
    return !start || clock()() - *start > kTapGuardMicros;
}

QCoro::Task<> guardTap(QWidget *view, std::function<QCoro::Task<>()> action)
{
    if (!_canTap(view))
        co_return;
    // The start time doubles as the action's identity when it ends.
    const qint64 mine = clock()();
    startTime() = mine;
    // The failure is held back so the guard is released before the caller sees it.
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    // A later action that took over after the 10 seconds keeps its own start time.
    if (startTime() == mine)
        startTime().reset();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<QVariant> openPage(QWidget *view, Page *page)
{
    if (!_canTap(view)) {
        // A refused page was never handed on, so it is deleted here; callers must not use `page`
        // after the call.
        delete page;
        co_return QVariant();
    }
    if (DetailPane *pane = DetailPane::maybeOf(view))
        co_return co_await pane->show(page);
    Navigator *nav = Navigator::of(view);
    if (!nav)
        nav = Navigator::rootOf(view);
    if (!nav) {
        delete page;
        co_return QVariant();
    }
    co_return co_await nav->push(page);
}

void setTapClock(std::function<qint64()> now)
{
    // An empty function restores the monotonic clock.
    clock() = now ? std::move(now) : std::function<qint64()>(monotonicMicros);
}

void resetTapGuard()
{
    startTime().reset();
}

bool tapGuardBusy()
{
    return startTime().has_value();
}

} // namespace quillo::ui

/*
 * Lets coroutines suspend until an event fires or a time limit passes. wait() queues a Waiter in
 * the shared State; fire() and the timer compete for its active flag, and whichever clears it
 * first schedules the single resume. The flags are unsynchronised, so waiting and firing belong on
 * one thread.
 */
#include "Latch.h"

#include <QTimer>

namespace quillo::service {

namespace {

void resumeLater(std::coroutine_handle<> handle)
{
    QTimer::singleShot(0, [handle] { handle.resume(); });
}

} // namespace

Latch::Latch()
    : _state(std::make_shared<State>())
{
}

void Latch::fire()
{
    if (_state->fired)
        return;
    _state->fired = true;
    for (const auto &waiter : std::exchange(_state->waiters, {}))
        if (std::exchange(waiter->active, false))
            resumeLater(waiter->handle);
}

QCoro::Task<bool> Latch::wait(int timeoutMs) const
{
    // Keeps State alive across the suspension even if this Latch is destroyed meanwhile.
    const auto state = _state;
    if (state->fired)
        co_return true;
    auto waiter = std::make_shared<Waiter>();
    QTimer limit;
    limit.setSingleShot(true);
    if (timeoutMs >= 0) {
        QObject::connect(&limit, &QTimer::timeout, &limit, [waiter] {
            if (std::exchange(waiter->active, false))
                resumeLater(waiter->handle);
        });
    }
    struct Awaiter {
        std::shared_ptr<State> state;
        std::shared_ptr<Waiter> waiter;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            waiter->handle = handle;
            state->waiters.push_back(waiter);
        }
        void await_resume() const noexcept {}
    };
    if (timeoutMs >= 0)
        limit.start(timeoutMs);
    Awaiter awaiter{state, waiter}; // named: GCC 12 destroys co_await temporaries twice
    co_await awaiter;
    limit.stop();
    // Reads the event, not who woke the coroutine: a fire() between the timeout and the queued
    // resume still gives true.
    co_return state->fired;
}

} // namespace quillo::service

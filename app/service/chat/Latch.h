#pragma once

#include <QCoroTask>

#include <coroutine>
#include <memory>
#include <vector>

namespace quillo::service {

// A one-shot event that coroutines await, optionally with a time limit. Copies share the event,
// so a waiter stays safe when the owner of the original is gone. Waiters resume from the event
// loop, never from inside fire().
class Latch {
public:
    Latch();

    bool fired() const { return _state->fired; }
    void fire();
    // True when fired, false when `timeoutMs` passed first (a negative limit waits forever).
    QCoro::Task<bool> wait(int timeoutMs = -1) const;

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        bool active = true;
    };
    struct State {
        bool fired = false;
        std::vector<std::shared_ptr<Waiter>> waiters;
    };
    std::shared_ptr<State> _state;
};

} // namespace quillo::service

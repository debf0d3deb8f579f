/*
 * Chains jobs by latches: each run waits for the latch before it and fires its own.
 */
#include "SyncQueue.h"

#include <exception>

namespace quillo::service {

SyncQueue::SyncQueue()
{
    _tail.fire();
}

QCoro::Task<> SyncQueue::run(std::function<QCoro::Task<>()> job)
{
    const Latch before = _tail;
    Latch mine;
    _tail = mine;
    co_await before.wait();
    std::exception_ptr failure;
    try {
        co_await job();
    } catch (...) {
        failure = std::current_exception();
    }
    // Fired after a failure too, or later jobs would wait forever.
    mine.fire();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace quillo::service

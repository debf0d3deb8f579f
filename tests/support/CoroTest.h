#pragma once

// Runs a coroutine to its end inside a nested event loop, for Qt Test functions.
// QVERIFY inside a coroutine would return from the wrong function, so tests await here and check
// the outcome afterwards; a failure thrown by the task is rethrown to the caller.
// A task that does not end in time fails the running test (TaskTimedOut, after a recorded
// failure) and runs on by itself: its state lives on the heap, not in this frame, and a QCoro
// task that is let go of finishes on its own.

#include <QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace quillo::test {

struct TaskTimedOut : std::runtime_error {
    explicit TaskTimedOut(int timeoutMs);
};

// Records the failure of the running test, if any, and throws TaskTimedOut.
[[noreturn]] void failOnTimeout(int timeoutMs);

template<typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = 60000)
{
    struct State {
        std::optional<T> result;
        std::exception_ptr error;
        bool done = false;
        QPointer<QEventLoop> loop;
    };
    auto state = std::make_shared<State>();
    QEventLoop loop;
    state->loop = &loop;
    auto body = [](QCoro::Task<T> task, std::shared_ptr<State> state) -> QCoro::Task<> {
        try {
            state->result.emplace(co_await std::move(task));
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        if (state->loop)
            state->loop->quit();
    };
    auto running = body(std::move(task), state);
    if (!state->done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!state->done)
        failOnTimeout(timeoutMs);
    if (state->error)
        std::rethrow_exception(state->error);
    return std::move(*state->result);
}

inline void runTask(QCoro::Task<> task, int timeoutMs = 60000)
{
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    runTask(wrapped(std::move(task)), timeoutMs);
}

// The failure a task ended with, or nullptr when it succeeded.
template<typename T>
std::exception_ptr failureOf(QCoro::Task<T> task, int timeoutMs = 60000)
{
    try {
        runTask(std::move(task), timeoutMs);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Spins the event loop for at least `ms` milliseconds.
void spin(int ms);

} // namespace quillo::test

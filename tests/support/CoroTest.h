#pragma once

// Runs a coroutine to its end inside a nested event loop, for Qt Test functions.
// QVERIFY inside a coroutine would return from the wrong function, so tests await here and check
// the outcome afterwards; a failure thrown by the task is rethrown to the caller.

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <optional>
#include <utility>

namespace quillo::test {

[[noreturn]] void abortOnTimeout(int timeoutMs);

template<typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = 60000)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto body = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = body();
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // A pending task still points into this frame: nothing safe is left but to stop.
    if (!done)
        abortOnTimeout(timeoutMs);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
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

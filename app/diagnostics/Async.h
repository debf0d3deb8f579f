#pragma once

#include <QCoroTask>

#include <exception>
#include <functional>

namespace quillo::diagnostics {

using UncaughtHandler = std::function<void(std::exception_ptr)>;

// Installs the handler for failures that escape a detached task; returns the previous one.
UncaughtHandler setUncaughtHandler(UncaughtHandler handler);
// Hands a failure to the current handler (by default it is only printed).
void reportUncaught(std::exception_ptr error);

// Starts a task that nobody awaits. A failure escaping it goes to the uncaught handler
// instead of vanishing or reaching the event loop.
void runDetached(QCoro::Task<> task);

// The task with its failure dropped: for work whose outcome shows elsewhere (a sync started on
// the side, a retry that comes again).
QCoro::Task<> ignoringFailure(QCoro::Task<> task);

template<typename T>
void runDetached(QCoro::Task<T> task)
{
    runDetached([](QCoro::Task<T> inner) -> QCoro::Task<> { co_await std::move(inner); }(std::move(task)));
}

} // namespace quillo::diagnostics

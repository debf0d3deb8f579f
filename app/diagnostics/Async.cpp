#include "Async.h"

#include "Failures.h"

#include <QtGlobal>

namespace quillo::diagnostics {

namespace {

void printUncaught(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        qWarning("Uncaught %s: %s", qPrintable(typeName(e)), qPrintable(textOf(e)));
    } catch (...) {
        qWarning("Uncaught exception of unknown type");
    }
}

UncaughtHandler &current()
{
    static UncaughtHandler handler = printUncaught;
    return handler;
}

QCoro::Task<> guarded(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportUncaught(std::current_exception());
    }
}

} // namespace

UncaughtHandler setUncaughtHandler(UncaughtHandler handler)
{
    UncaughtHandler previous = std::move(current());
    current() = handler ? std::move(handler) : UncaughtHandler(printUncaught);
    return previous;
}

void reportUncaught(std::exception_ptr error)
{
    current()(error);
}

void runDetached(QCoro::Task<> task)
{
    guarded(std::move(task));
}

QCoro::Task<> ignoringFailure(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

} // namespace quillo::diagnostics

#pragma once

#include <QString>

#include <QCoroTask>

#include <exception>

namespace quillo::service {

// The one funnel for failed requests: logs the failure under `where` and always ends by throwing,
// either a ServerError or the very failure it was given. Transport failures are classified by a
// health probe of `url` into "SERVER_DOWN", "NO_CONNECTION" or "SLOW".
QCoro::Task<> failRequest(QString where, std::exception_ptr error, QString url);

// The failure failRequest would throw.
struct ClassifiedFailure {
    std::exception_ptr error;
    [[noreturn]] void rethrow() const { std::rethrow_exception(error); }
};

// The same, yielding the failure instead of throwing it, for callers that must rethrow from a
// function returning a value: (co_await requestFailure(...)).rethrow().
QCoro::Task<ClassifiedFailure> requestFailure(QString where, std::exception_ptr error, QString url);

} // namespace quillo::service

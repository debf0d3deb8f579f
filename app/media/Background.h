#pragma once

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace quillo::media {

// Runs `work` on Qt's worker pool and awaits it without blocking the caller's event loop.
// Arguments are captured by value: the worker gets its own copy in, the caller a copy out.
// A failure is carried across the thread as it was thrown (QtConcurrent would wrap it).
template<typename Work>
auto inBackground(Work work) -> QCoro::Task<std::invoke_result_t<Work>>
{
    using T = std::invoke_result_t<Work>;
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto future = QtConcurrent::run([work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

} // namespace quillo::media

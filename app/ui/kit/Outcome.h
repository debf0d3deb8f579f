#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QVariant>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace quillo::ui {

// The one result of something shown to the user (a page, a sheet, a dialog), awaitable once it
// is set. The waiter resumes from the event loop, never from inside the code that set it, so a
// page that closes itself is not destroyed under its own feet.
class Outcome {
    struct State {
        std::optional<QVariant> value;
        std::coroutine_handle<> waiter;
    };

public:
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
        QVariant await_resume() const { return *state->value; }
    };

    bool isSet() const { return _state->value.has_value(); }
    // The first value wins; later ones are ignored.
    void set(const QVariant &value)
    {
        if (_state->value)
            return;
        _state->value = value;
        if (std::coroutine_handle<> waiter = std::exchange(_state->waiter, {})) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); },
                                      Qt::QueuedConnection);
        }
    }
    Awaiter wait() const { return Awaiter{_state}; }

private:
    std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace quillo::ui

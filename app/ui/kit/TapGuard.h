#pragma once

#include <QVariant>

#include <QCoroTask>

#include <functional>

class QWidget;

namespace quillo::ui {

class Page;

// One user action at a time across the whole application. An action that has run for more than
// 10 seconds no longer blocks a new one.
constexpr qint64 kTapGuardMicros = 10'000'000;

// Whether a tap on `view` may start an action now: the view is on screen, on the topmost page and
// not under a sheet or dialog, and no other guarded action started within the last 10 seconds.
bool _canTap(const QWidget *view);

// Runs `action` unless _canTap refuses; the action's failure reaches the caller unchanged.
QCoro::Task<> guardTap(QWidget *view, std::function<QCoro::Task<>()> action);

// Opens `page` from `view`: in the detail pane of the wide home layout when the view sits under
// one, else on top of the view's navigator. Yields what the page returns, or nothing when the
// tap was refused (the page is then discarded).
QCoro::Task<QVariant> openPage(QWidget *view, Page *page);

// Test hooks: a clock in microseconds in place of the monotonic one, and a fresh guard.
void setTapClock(std::function<qint64()> clock);
void resetTapGuard();
bool tapGuardBusy();

} // namespace quillo::ui

#pragma once

#include "QuilloExport.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace quillo {

// The application's entry: brings the process-wide services up in order, then fills the host's
// window with the root view.
QUILLO_APP_EXPORT QCoro::Task<> main(QWidget *window);

// Runs `main` without awaiting it; what the host calls once its window exists. `ready` is called
// once: true when the window's first frame is ready (the host shows the window then), false when
// the application could not be brought up. The desktop's part (_startDesktop) follows the first
// paint.
QUILLO_APP_EXPORT void start(QWidget *window, std::function<void(bool ready)> ready = {});

// Whether the window can start hidden: the desktop has a tray to bring it back from.
QUILLO_APP_EXPORT bool canHideToTray();
// Shows, un-minimises and raises the window (a second start of the program asked for it).
QUILLO_APP_EXPORT void bringToFront(QWidget *window);

// Wires the diagnostic log to the preferences and installs the error hooks.
QUILLO_APP_EXPORT void _startDiagnostics();
// The desktop's part, after the first frame: window icon, tray, notifications, launcher count.
QUILLO_APP_EXPORT void _startDesktop(QWidget *window);

} // namespace quillo

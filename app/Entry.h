#pragma once

#include "QuilloExport.h"

#include <QCoroTask>

class QWidget;

namespace quillo {

// The application's entry: brings the process-wide services up in order, then fills the host's
// window with the root view.
QUILLO_APP_EXPORT QCoro::Task<> main(QWidget *window);

// Runs `main` without awaiting it; what the host calls once its window exists.
QUILLO_APP_EXPORT void start(QWidget *window);

// Wires the diagnostic log to the preferences and installs the error hooks.
QUILLO_APP_EXPORT void _startDiagnostics();

} // namespace quillo

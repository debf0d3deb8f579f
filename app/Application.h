#pragma once

#include "QuilloExport.h"

#include <QApplication>

#include <exception>
#include <functional>

namespace quillo {

// Called with a failure that escaped an event handler; the application keeps running.
using EventErrorHandler = std::function<void(std::exception_ptr)>;

// The process's application object. It keeps exceptions thrown inside event handlers out of the
// event loop and hands them to the installed handler.
class QUILLO_APP_EXPORT Application : public QApplication {
    Q_OBJECT

public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // Installs a handler and returns the one it replaces (none at first).
    static EventErrorHandler setEventErrorHandler(EventErrorHandler handler);
};

} // namespace quillo

/*
 * Catches exceptions at the point where Qt delivers events and passes them to one process-wide
 * handler, so a throwing event handler does not unwind into the event loop.
 */
#include "Application.h"

#include <QtGlobal>

namespace quillo {

namespace {

EventErrorHandler &eventErrorHandler()
{
    static EventErrorHandler handler;
    return handler;
}

} // namespace

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("Quillo"));
    setApplicationName(QStringLiteral("Quillo"));
    setApplicationVersion(QStringLiteral(QUILLO_VERSION));
    // The installed desktop entry: window managers and notification servers match it.
    setDesktopFileName(QStringLiteral("app.quillo.Quillo"));
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Runs outside the try block, so an exception thrown by the handler itself would not be
        // caught here.
        if (const EventErrorHandler &handler = eventErrorHandler())
            handler(std::current_exception());
        else
            qWarning("Exception escaped an event handler");
        return false;
    }
}

EventErrorHandler Application::setEventErrorHandler(EventErrorHandler handler)
{
    // The old handler may be empty; callers that chain to it must test it first.
    EventErrorHandler previous = std::move(eventErrorHandler());
    eventErrorHandler() = std::move(handler);
    return previous;
}

} // namespace quillo

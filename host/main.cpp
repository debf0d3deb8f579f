#include "Application.h"
#include "Entry.h"
#include "FirstFrame.h"
#include "HostWindow.h"
#include "SingleInstance.h"
#include "WindowsChrome.h"

#include <QPointer>

#include <cstdio>
#include <cstdlib>

namespace {

// Until the window exists, a fatal toolkit error (no display, no platform plugin) means the
// window cannot be created: the process ends with 1 instead of aborting.
void failStartUp(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type == QtFatalMsg)
        std::_Exit(1);
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    attachConsole();
    const QtMessageHandler previous = qInstallMessageHandler(failStartUp);
    // Qt initialises COM for the GUI thread and makes the process per-monitor DPI aware.
    quillo::Application app(argc, argv);

    // A second start shows the running window instead and ends.
    SingleInstance instance;
    if (instance.claim() == SingleInstance::Claim::handedOver)
        return 0;

    HostWindow window;
    if (!window.createNative())
        return 1;
    qInstallMessageHandler(previous);

    FirstFrame::watch(&window, sinceMain);
    // A start at login stays in the tray, where the desktop has one.
    const bool hidden = app.arguments().contains(QStringLiteral("--hidden")) && quillo::canHideToTray();
    QPointer<HostWindow> shown(&window);
    QObject::connect(&instance, &SingleInstance::activated, &window, [shown] {
        if (shown)
            quillo::bringToFront(shown);
    });
    quillo::start(&window, [shown, hidden](bool ready) {
        if (!ready) {
            QCoreApplication::exit(1);
            return;
        }
        if (shown && !hidden)
            shown->show();
    });
    // Closing the window (the last one) ends the loop with 0.
    return app.exec();
}

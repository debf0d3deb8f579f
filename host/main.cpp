#include "Application.h"
#include "Entry.h"
#include "HostWindow.h"
#include "WindowsChrome.h"

#include <QPointer>

int main(int argc, char *argv[])
{
    attachConsole();
    // Qt initialises COM for the GUI thread and makes the process per-monitor DPI aware.
    quillo::Application app(argc, argv);

    HostWindow window;
    if (!window.createNative())
        return 1;

    QPointer<HostWindow> shown(&window);
    quillo::start(&window, [shown](bool ready) {
        if (!ready) {
            QCoreApplication::exit(1);
            return;
        }
        if (shown)
            shown->show();
    });
    // Closing the window (the last one) ends the loop with 0.
    return app.exec();
}

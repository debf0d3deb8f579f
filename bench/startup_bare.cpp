// The yardstick for Quillo's start-up: a bare Qt Widgets window of the same size, built with the
// same compiler, flags and Qt, measured from main() to its first painted frame the same way.
#include "FirstFrame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

int main(int argc, char *argv[])
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Quillo"));
    window.move(10, 10);
    window.resize(1200, 800);
    FirstFrame::watch(&window, sinceMain);
    window.show();
    return app.exec();
}

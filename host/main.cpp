#include "Application.h"
#include "Entry.h"

#include <QWidget>

int main(int argc, char *argv[])
{
    quillo::Application app(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Quillo"));
    window.setGeometry(10, 10, 1200, 800);
    window.setMinimumSize(420, 600);

    quillo::start(&window);
    window.show();
    return app.exec();
}

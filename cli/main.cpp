// quillo-cli: Quillo's chat client for scripts, bots and diagnosis. Prints JSON lines on standard
// output and Korean errors on standard error; see `quillo-cli` without arguments.

#include "Cli.h"

#include "diagnostics/Async.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillo-cli"));
    quillo::cli::Cli cli(app.arguments().mid(1));
    int status = 0;
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        status = co_await cli.run();
        done = true;
        QCoreApplication::exit(status);
    };
    quillo::diagnostics::runDetached(body());
    // A usage error ends before the loop runs, when exit() would be lost.
    if (!done)
        app.exec();
    return status;
}

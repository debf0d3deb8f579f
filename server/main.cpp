/*
 * Starts the server process and runs its event loop. main() sets up logging, libsodium and signal
 * handling, answers the two list options at once, and otherwise reads the settings and runs either
 * the gateway or the full server. Exit code 1 means that libsodium or listening failed, 2 that an
 * exception reached main(). A signal travels as a byte through a socket pair into the event loop,
 * where it becomes an ordinary quit().
 */
#include "Server.h"
#include "gateway/Gateway.h"
#include "shared/BlockedFiles.h"
#include "shared/ErrorCodes.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <google/protobuf/stubs/logging.h>
#include <sodium.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler writes to end 1 and the notifier watches end 0. File scope is needed because a
// signal handler gets no argument of its own.
int signalPipe[2] = {-1, -1};

// Runs at any point of the program, so it may call only async-signal-safe functions: write() is
// one, while Qt calls, locks and allocation are not.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

// SIGTERM and SIGINT end the event loop, so the database closes cleanly.
void quitOnSignals(QCoreApplication &app)
{
    // On failure the handlers are not installed, so the signals keep their default effect and end
    // the process at once.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    // Installed last, when the pair and notifier exist. A signal that comes before exec() leaves
    // its byte waiting, and the loop quits once it starts.
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillo-server"));
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-ddThh:mm:ss.zzz} %{type} %{category}: %{message}"));
    QLoggingCategory::setFilterRules(QStringLiteral("quillo.server.*.debug=false\nqt.*.debug=false"));
    // Undecodable frames are answered on the socket; protobuf's own stderr lines add nothing.
    google::protobuf::SetLogHandler(nullptr);
    if (sodium_init() < 0) {
        std::fprintf(stderr, "libsodium failed to initialise\n");
        return 1;
    }
    quitOnSignals(app);
    // The shared lists, for the Nakama module's build.
    for (const auto &[flag, list] : {std::pair{"--error-codes", &quillo::shared::errorCodes},
                                     std::pair{"--blocked-extensions", &quillo::shared::blockedExtensions}}) {
        // Handled before the settings are read, so a build can print a list without a data folder
        // or any other option.
        if (app.arguments().contains(QLatin1String(flag))) {
            for (const QString &item : list())
                std::printf("%s\n", qPrintable(item));
            return 0;
        }
    }

    try {
        quillo::server::Settings settings = quillo::server::Settings::fromArguments(app.arguments());
        if (settings.role == quillo::server::Settings::Role::Gateway) {
            // Lives in this block, so it is destroyed after exec() returns and before app, which
            // was created first.
            quillo::server::Gateway gateway(settings.dataDir, settings.front, settings.functions, settings.gatewaySecret);
            const quint16 port = gateway.listen(settings.host, settings.port);
            if (port == 0) {
                qCritical().noquote() << "cannot listen on" << settings.host.toString() << settings.port;
                return 1;
            }
            // Logs the port that listen() returned, not the one asked for; 0 is kept as the sign
            // of failure.
            qInfo().noquote() << "gateway listening on" << settings.host.toString() + ':' + QString::number(port)
                              << "data" << settings.dataDir;
            return app.exec();
        }
        if (!settings.generatedKeyFile.isEmpty() && qEnvironmentVariableIsEmpty("QUILLO_SERVER_KEY"))
            qInfo().noquote() << "server key: none given, using the one kept in" << settings.generatedKeyFile;
        // Like the gateway, destroyed when exec() has returned and while the application object
        // still exists.
        quillo::server::Server server(settings);
        const quint16 port = server.listen();
        if (port == 0) {
            qCritical().noquote() << "cannot listen on" << settings.host.toString() << settings.port;
            return 1;
        }
        qInfo().noquote() << "listening on" << settings.host.toString() + ':' + QString::number(port)
                          << "data" << settings.dataDir;
        return app.exec();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
}

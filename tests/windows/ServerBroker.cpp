// Runs one command (a Windows test program under Wine) and, while it runs, starts and stops real
// quillo-server processes on its behalf: the service is a Linux program that a Windows process
// cannot start or signal itself. The test's ServerProcess reaches the broker through
// QUILLO_SERVER_BROKER (127.0.0.1:PORT); each of its connections owns one server, which goes
// away with the connection.
//
// Usage: quillo_server_broker COMMAND [ARGS...]; the exit status is the command's.
//
// One JSON object per line each way. Requests: {"op":"start","args":[...],"timeoutMs":N},
// {"op":"restart","timeoutMs":N}, {"op":"kill"}, {"op":"stop"}, {"op":"suspend"},
// {"op":"resume"}, {"op":"status"}, {"op":"output"}, {"op":"run","args":[...],"timeoutMs":N}.
// Answers carry "ok", "running", "port", "pid", "dataDir", "serverKey" and, for "output", the
// output so far in base64; "run" runs quillo-server once with the arguments and answers only
// "ok" and its standard output ("output", base64).
#include "ServerProcess.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QQueue>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <memory>

using quillo::test::ServerProcess;

namespace {

// A line longer than this is no request of ours.
constexpr qsizetype maxLine = 64 * 1024;

class Broker : public QObject {
public:
    bool listen()
    {
        connect(&_listener, &QTcpServer::newConnection, this, &Broker::_accept);
        return _listener.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return _listener.serverPort(); }

private:
    void _accept()
    {
        while (QTcpSocket *socket = _listener.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _read(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // The server of a closed connection stops (and its data folder goes).
                _servers.remove(socket);
                socket->deleteLater();
            });
        }
    }

    void _read(QTcpSocket *socket)
    {
        while (socket->canReadLine()) {
            _queue.enqueue({socket, socket->readLine()});
        }
        if (socket->bytesAvailable() > maxLine)
            socket->abort();
        _drain();
    }

    // Starting a server waits in a nested event loop: requests are answered one at a time, in
    // the order they came.
    void _drain()
    {
        if (_busy)
            return;
        _busy = true;
        while (!_queue.isEmpty()) {
            const Request request = _queue.dequeue();
            if (!request.socket || request.socket->state() != QAbstractSocket::ConnectedState)
                continue;
            const QJsonObject answer = _answer(request.socket, QJsonDocument::fromJson(request.line).object());
            // The connection may have closed while the server started.
            if (request.socket)
                request.socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
        }
        _busy = false;
    }

    QJsonObject _answer(QTcpSocket *socket, const QJsonObject &request)
    {
        const QString op = request.value(QStringLiteral("op")).toString();
        const int timeoutMs = request.value(QStringLiteral("timeoutMs")).toInt(15000);
        if (op == QLatin1String("run"))
            return _runOnce(request.value(QStringLiteral("args")).toArray(), timeoutMs);
        // Held here too: a connection closing meanwhile drops only the broker's copy.
        std::shared_ptr<ServerProcess> server = _servers.value(socket);
        if (!server) {
            QStringList args;
            for (const QJsonValue &arg : request.value(QStringLiteral("args")).toArray())
                args << arg.toString();
            server = std::make_shared<ServerProcess>(args);
            _servers.insert(socket, server);
        }
        bool ok = true;
        QJsonObject answer;
        if (op == QLatin1String("start"))
            ok = server->start(timeoutMs);
        else if (op == QLatin1String("restart"))
            ok = server->restart(timeoutMs);
        else if (op == QLatin1String("kill"))
            server->kill();
        else if (op == QLatin1String("stop"))
            server->stop();
        else if (op == QLatin1String("suspend"))
            server->suspend();
        else if (op == QLatin1String("resume"))
            server->resume();
        else if (op == QLatin1String("output"))
            answer.insert(QStringLiteral("output"), QString::fromLatin1(server->output().toBase64()));
        else if (op != QLatin1String("status"))
            ok = false;
        answer.insert(QStringLiteral("ok"), ok);
        answer.insert(QStringLiteral("running"), server->isRunning());
        answer.insert(QStringLiteral("pid"), server->pid());
        answer.insert(QStringLiteral("port"), server->port());
        answer.insert(QStringLiteral("dataDir"), server->dataDir());
        answer.insert(QStringLiteral("serverKey"), server->serverKey());
        return answer;
    }

    static QJsonObject _runOnce(const QJsonArray &arguments, int timeoutMs)
    {
        QStringList args;
        for (const QJsonValue &arg : arguments)
            args << arg.toString();
        const std::optional<QByteArray> output = ServerProcess::runOnce(args, timeoutMs);
        return {{QStringLiteral("ok"), output.has_value()},
                {QStringLiteral("output"), QString::fromLatin1(output.value_or(QByteArray()).toBase64())}};
    }

    struct Request {
        QPointer<QTcpSocket> socket;
        QByteArray line;
    };

    QTcpServer _listener;
    QHash<QTcpSocket *, std::shared_ptr<ServerProcess>> _servers;
    QQueue<Request> _queue;
    bool _busy = false;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList command = app.arguments().mid(1);
    if (command.isEmpty()) {
        std::fprintf(stderr, "usage: quillo_server_broker COMMAND [ARGS...]\n");
        return 2;
    }
    Broker broker;
    if (!broker.listen()) {
        std::fprintf(stderr, "quillo_server_broker: cannot listen on 127.0.0.1\n");
        return 1;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setInputChannelMode(QProcess::ForwardedInputChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLO_SERVER_BROKER"), QStringLiteral("127.0.0.1:%1").arg(broker.port()));
    child.setProcessEnvironment(env);
    int status = 1;
    QObject::connect(&child, &QProcess::finished, &app, [&](int code, QProcess::ExitStatus how) {
        status = how == QProcess::NormalExit ? code : 1;
        if (how != QProcess::NormalExit)
            std::fprintf(stderr, "quillo_server_broker: %s ended by a signal\n", qPrintable(child.program()));
        app.quit();
    });
    QObject::connect(&child, &QProcess::errorOccurred, &app, [&](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        std::fprintf(stderr, "quillo_server_broker: cannot start %s\n", qPrintable(command.first()));
        app.quit();
    });
    const QString program = command.takeFirst();
    child.start(program, command);
    app.exec();
    return status;
}

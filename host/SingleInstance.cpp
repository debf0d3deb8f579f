#include "SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

const QByteArray SingleInstance::activateMessage = QByteArrayLiteral("quillo-activate/1\n");

namespace {

constexpr int connectTimeoutMs = 1000;
constexpr int readTimeoutMs = 2000;

} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
    // Only the same user may connect (socket file mode 0600 on Unix, the user's SID on Windows).
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_server, &QLocalServer::newConnection, this, &SingleInstance::_accept);
}

SingleInstance::~SingleInstance()
{
    _server.close();
}

QString SingleInstance::socketPath()
{
#if defined(Q_OS_WIN)
    // Windows pipe names are global: the user's name keeps users apart.
    return QStringLiteral("quillo-instance-") + qEnvironmentVariable("USERNAME");
#else
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(QStringLiteral("quillo-instance"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("quillo-instance-%1").arg(::getuid()));
#endif
}

SingleInstance::Claim SingleInstance::claim()
{
    const QString path = socketPath();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (_handOver())
            return Claim::handedOver;
        // Nobody answers: whatever is left at the path is a crashed run's socket.
        QLocalServer::removeServer(path);
        if (_server.listen(path))
            return Claim::first;
        // Another start may have won the race between the two steps: ask it once more.
    }
    return Claim::failed;
}

bool SingleInstance::_handOver()
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    socket.write(activateMessage);
    if (!socket.waitForBytesWritten(connectTimeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(connectTimeoutMs);
    return true;
}

void SingleInstance::_accept()
{
    while (QLocalSocket *socket = _server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that says nothing is dropped after a while.
        QTimer::singleShot(readTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Never read more than the one message could need.
            const QByteArray got = socket->peek(activateMessage.size() + 1);
            if (!activateMessage.startsWith(got.left(activateMessage.size())) || got.size() > activateMessage.size()) {
                socket->abort();
                return;
            }
            if (got.size() < activateMessage.size())
                return;
            socket->read(activateMessage.size());
            socket->disconnectFromServer();
            emit activated();
        });
    }
}

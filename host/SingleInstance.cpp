#include "SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#include <sddl.h>
#else
#include <unistd.h>
#endif

const QByteArray SingleInstance::activateMessage = QByteArrayLiteral("quillo-activate/1\n");

namespace {

constexpr int connectTimeoutMs = 1000;
constexpr int readTimeoutMs = 2000;

#if defined(Q_OS_WIN)
// The SID of the user a process runs as ("S-1-5-21-…"), "" when it cannot be read.
QString userSidOf(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    QString sid;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray buffer(int(size), Qt::Uninitialized);
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        LPWSTR text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &text)) {
            sid = QString::fromWCharArray(text);
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return sid;
}

// Pipe names are machine-wide, so anyone may have made one of our name before we started: only a
// pipe served by a process of this user is ours.
bool servedByThisUser(const QLocalSocket &socket)
{
    ULONG serverPid = 0;
    if (!GetNamedPipeServerProcessId(reinterpret_cast<HANDLE>(socket.socketDescriptor()), &serverPid))
        return false;
    HANDLE server = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, serverPid);
    if (!server)
        return false;
    const QString owner = userSidOf(server);
    CloseHandle(server);
    return !owner.isEmpty() && owner == userSidOf(GetCurrentProcess());
}
#endif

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
    // Windows pipe names are machine-wide: the user's SID keeps users apart (names need not).
    return QStringLiteral("quillo-instance-") + userSidOf(GetCurrentProcess());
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
#if defined(Q_OS_WIN)
    if (!servedByThisUser(socket))
        return false;
#endif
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

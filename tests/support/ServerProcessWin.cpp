// ServerProcess for Windows test programs under Wine: the server broker that runs the test starts
// and stops the Linux quillo-server on request (tests/windows/ServerBroker.cpp).
#include "ServerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace quillo::test {

namespace {

// The Linux path as a Windows program under Wine sees it: through the Z: drive, which is "/".
QString throughWine(const QString &linuxPath)
{
    return linuxPath.isEmpty() ? QString() : QStringLiteral("Z:") + linuxPath;
}

} // namespace

ServerProcess::ServerProcess(QStringList extraArgs)
    : m_extraArgs(std::move(extraArgs))
    , m_serverKey(QStringLiteral("0123456789abcdef0123456789abcdef"))
{
}

ServerProcess::~ServerProcess()
{
    stop();
    // Closing the connection lets the broker remove the server and its data folder.
    m_broker.disconnectFromHost();
}

QString ServerProcess::binaryPath()
{
    return QStringLiteral("quillo-server");
}

std::optional<QByteArray> ServerProcess::runOnce(const QStringList &args, int timeoutMs)
{
    ServerProcess once(args);
    const QJsonObject answer = once.ask(QStringLiteral("run"), timeoutMs);
    // No server was started on this connection: nothing to stop.
    once.m_broker.abort();
    if (!answer.value(QStringLiteral("ok")).toBool())
        return std::nullopt;
    return QByteArray::fromBase64(answer.value(QStringLiteral("output")).toString().toLatin1());
}

// The broker runs quillo-server only.
bool ServerProcess::onNakama() { return false; }

QJsonObject ServerProcess::ask(const QString &op, int timeoutMs) const
{
    if (m_broker.state() != QAbstractSocket::ConnectedState) {
        const QString address = qEnvironmentVariable("QUILLO_SERVER_BROKER");
        const qsizetype colon = address.lastIndexOf(u':');
        if (colon < 0) {
            qWarning("ServerProcess: QUILLO_SERVER_BROKER is not set; run the test through the server broker");
            return {};
        }
        m_broker.connectToHost(address.left(colon), quint16(address.mid(colon + 1).toUInt()));
        if (!m_broker.waitForConnected(5000))
            return {};
    }
    QJsonObject request{{QStringLiteral("op"), op}, {QStringLiteral("timeoutMs"), timeoutMs}};
    QJsonArray args;
    for (const QString &arg : testDefaults() + m_extraArgs)
        args.append(arg);
    request.insert(QStringLiteral("args"), args);
    m_broker.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    // The broker answers once the server is up or has given up, which takes up to timeoutMs.
    const QDeadlineTimer deadline(timeoutMs + 15000);
    while (!m_broker.canReadLine()) {
        if (deadline.hasExpired() || !m_broker.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return {};
    }
    m_last = QJsonDocument::fromJson(m_broker.readLine()).object();
    return m_last;
}

bool ServerProcess::start(int timeoutMs)
{
    const QJsonObject answer = ask(QStringLiteral("start"), timeoutMs);
    m_port = quint16(answer.value(QStringLiteral("port")).toInt());
    return answer.value(QStringLiteral("ok")).toBool();
}

bool ServerProcess::restart(int timeoutMs)
{
    const QJsonObject answer = ask(QStringLiteral("restart"), timeoutMs);
    m_port = quint16(answer.value(QStringLiteral("port")).toInt());
    return answer.value(QStringLiteral("ok")).toBool();
}

void ServerProcess::kill()
{
    if (m_broker.state() == QAbstractSocket::ConnectedState)
        ask(QStringLiteral("kill"));
}

void ServerProcess::killMediaStore() { kill(); }

void ServerProcess::stop()
{
    if (m_broker.state() == QAbstractSocket::ConnectedState)
        ask(QStringLiteral("stop"));
}

void ServerProcess::suspend()
{
    if (m_broker.state() == QAbstractSocket::ConnectedState)
        ask(QStringLiteral("suspend"));
}

void ServerProcess::resume()
{
    if (m_broker.state() == QAbstractSocket::ConnectedState)
        ask(QStringLiteral("resume"));
}

bool ServerProcess::isRunning() const
{
    return m_broker.state() == QAbstractSocket::ConnectedState
           && ask(QStringLiteral("status")).value(QStringLiteral("running")).toBool();
}

qint64 ServerProcess::pid() const
{
    return ask(QStringLiteral("status")).value(QStringLiteral("pid")).toInteger();
}

QString ServerProcess::dataDir() const
{
    // Known from the first answer on; the folder stays the same for the server's life.
    if (m_last.isEmpty())
        ask(QStringLiteral("status"));
    return throughWine(m_last.value(QStringLiteral("dataDir")).toString());
}

quint16 ServerProcess::port() const { return m_port; }

QUrl ServerProcess::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

QUrl ServerProcess::realtimeUrl() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(m_port)); }

QList<std::pair<QString, qint64>> ServerProcess::processes() const
{
    return {{QStringLiteral("quillo-server"), pid()}};
}

std::unique_ptr<QProcess> ServerProcess::psql(const QStringList &) const { return nullptr; }

QByteArray ServerProcess::storeBytes()
{
    QByteArray bytes;
    for (const QString &name : {QStringLiteral("/quillo.db"), QStringLiteral("/quillo.db-wal")}) {
        QFile f(dataDir() + name);
        if (f.open(QIODevice::ReadOnly))
            bytes += f.readAll();
    }
    return bytes;
}

QString ServerProcess::secretFile() const { return dataDir() + QStringLiteral("/data.key"); }

QByteArray ServerProcess::output()
{
    const QJsonObject answer = ask(QStringLiteral("output"));
    m_output = QByteArray::fromBase64(answer.value(QStringLiteral("output")).toString().toLatin1());
    return m_output;
}

} // namespace quillo::test

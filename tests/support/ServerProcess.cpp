#include "ServerProcess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

namespace quillo::test {
namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

ServerProcess::ServerProcess(QStringList extraArgs)
    : m_extraArgs(std::move(extraArgs))
    , m_serverKey(QStringLiteral("0123456789abcdef0123456789abcdef"))
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

ServerProcess::~ServerProcess() { stop(); }

QString ServerProcess::binaryPath()
{
    const QString dir = qEnvironmentVariable("QUILLO_BUILD_DIR");
    if (!dir.isEmpty() && QFileInfo::exists(dir + QStringLiteral("/server/quillo-server")))
        return dir + QStringLiteral("/server/quillo-server");
#ifdef QUILLO_SERVER_BINARY
    return QStringLiteral(QUILLO_SERVER_BINARY);
#else
    return QStringLiteral("quillo-server");
#endif
}

QUrl ServerProcess::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

QUrl ServerProcess::realtimeUrl() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(m_port)); }

QByteArray ServerProcess::output()
{
    m_output += m_process.readAll();
    return m_output;
}

bool ServerProcess::start(int timeoutMs)
{
    if (isRunning())
        return true;
    if (m_port == 0)
        m_port = freePort();
    QStringList args{QStringLiteral("--data"), m_dir.path(), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--server-key"), m_serverKey};
    args += m_extraArgs;
    m_process.start(binaryPath(), args);
    if (!m_process.waitForStarted(timeoutMs))
        return false;
    return waitHealthy(timeoutMs);
}

bool ServerProcess::waitHealthy(int timeoutMs)
{
    QNetworkAccessManager net;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!isRunning())
            return false;
        QNetworkRequest request(baseUrl().resolved(QUrl(QStringLiteral("/healthcheck"))));
        request.setTransferTimeout(1000);
        QNetworkReply *reply = net.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const bool ok = reply->error() == QNetworkReply::NoError
                        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        reply->deleteLater();
        if (ok)
            return true;
        QThread::msleep(50);
    }
    return false;
}

void ServerProcess::kill()
{
    if (!isRunning())
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
    output();
}

void ServerProcess::stop()
{
    if (!isRunning())
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    output();
}

bool ServerProcess::restart(int timeoutMs)
{
    kill();
    return start(timeoutMs);
}

} // namespace quillo::test

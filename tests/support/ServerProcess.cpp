/*
 * Runs the service under test as child processes behind one interface. The constructor picks the
 * backend: a NakamaStack that most calls are forwarded to, or a single server process in
 * m_process. For the single process, start() returns true after a health check answers, and the
 * port, data folder and key outlive a kill, so restart() comes back at the same address with the
 * same data. suspend() and resume() send signals to whichever process pid() names.
 */
#include "ServerProcess.h"

#include "NakamaStack.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace quillo::test {
namespace {

// Whether every thread of the process is stopped ("T" in its stat line, after the name).
bool allThreadsStopped(pid_t pid)
{
    // The task folder has one entry per thread. An empty list means the process is gone, which
    // counts as not stopped.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty())
        return false;
    for (const QString &thread : threads) {
        QFile stat(tasks.filePath(thread + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // the thread ended
        const QByteArray line = stat.readAll();
        // The name stands in parentheses and may contain ')' itself, so the last one is taken and
        // the state is two characters on: in "42 (a) b) T 1" the name ends at index 8 and 'T' is
        // at 10.
        const qsizetype nameEnd = line.lastIndexOf(')');
        if (nameEnd < 0 || nameEnd + 2 >= line.size() || (line[nameEnd + 2] != 'T' && line[nameEnd + 2] != 't'))
            return false;
    }
    return true;
}

quint16 freePort()
{
    // Port 0 lets the system choose; the probe closes on return, which frees the port for the
    // server to bind.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A Nakama run without Nakama at hand says why and counts as skipped (CTest's SKIP_RETURN_CODE),
// never as passed.
const bool kSkipWithoutNakama = [] {
    if (!ServerProcess::onNakama())
        return false;
    const QString why = NakamaStack::missing();
    if (why.isEmpty())
        return false;
    std::printf("SKIPPED: %s\n", qPrintable(why));
    // _Exit() does not flush stdio, so without this the reason could be lost when stdout is a
    // pipe.
    std::fflush(stdout);
    std::_Exit(77);
}();

} // namespace

bool ServerProcess::onNakama() { return qEnvironmentVariable("QUILLO_TEST_SERVICE") == QLatin1String("nakama"); }

ServerProcess::ServerProcess(QStringList extraArgs)
    : m_extraArgs(std::move(extraArgs))
    , m_serverKey(QStringLiteral("0123456789abcdef0123456789abcdef"))
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    if (onNakama())
        m_nakama = std::make_unique<NakamaStack>(m_extraArgs);
}

ServerProcess::~ServerProcess() { stop(); }

QString ServerProcess::binaryPath()
{
    // A binary under QUILLO_BUILD_DIR wins if it exists, then the path compiled in, then the bare
    // name, looked up through PATH.
    const QString dir = qEnvironmentVariable("QUILLO_BUILD_DIR");
    if (!dir.isEmpty() && QFileInfo::exists(dir + QStringLiteral("/server/quillo-server")))
        return dir + QStringLiteral("/server/quillo-server");
#ifdef QUILLO_SERVER_BINARY
    return QStringLiteral(QUILLO_SERVER_BINARY);
#else
    return QStringLiteral("quillo-server");
#endif
}

std::optional<QByteArray> ServerProcess::runOnce(const QStringList &args, int timeoutMs)
{
    QProcess process;
    process.start(binaryPath(), args);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

QUrl ServerProcess::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port())); }

QUrl ServerProcess::realtimeUrl() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port())); }

bool ServerProcess::isRunning() const
{
    return m_nakama ? m_nakama->isRunning() : m_process.state() != QProcess::NotRunning;
}

QList<std::pair<QString, qint64>> ServerProcess::processes() const
{
    if (m_nakama)
        return m_nakama->processes();
    return {{QStringLiteral("quillo-server"), m_process.processId()}};
}

std::unique_ptr<QProcess> ServerProcess::psql(const QStringList &args) const
{
    return m_nakama ? m_nakama->psql(args) : nullptr;
}

qint64 ServerProcess::pid() const { return m_nakama ? m_nakama->pid() : m_process.processId(); }

quint16 ServerProcess::port() const { return m_nakama ? m_nakama->port() : m_port; }

QString ServerProcess::dataDir() const { return m_nakama ? m_nakama->dataDir() : m_dir.path(); }

QByteArray ServerProcess::output()
{
    if (m_nakama)
        return m_nakama->output();
    // readAll() empties the process's buffer, so the text is gathered in m_output and each call
    // returns everything so far, earlier runs included.
    m_output += m_process.readAll();
    return m_output;
}

QByteArray ServerProcess::storeBytes()
{
    if (m_nakama)
        return m_nakama->storeDump();
    QByteArray bytes;
    // SQLite may hold recent commits in the write-ahead log alone until a checkpoint, so both
    // files are read; one that cannot be opened adds nothing.
    for (const QString &name : {QStringLiteral("/quillo.db"), QStringLiteral("/quillo.db-wal")}) {
        QFile f(m_dir.path() + name);
        if (f.open(QIODevice::ReadOnly))
            bytes += f.readAll();
    }
    return bytes;
}

QString ServerProcess::secretFile() const
{
    return m_nakama ? m_nakama->configFile() : m_dir.path() + QStringLiteral("/data.key");
}

bool ServerProcess::start(int timeoutMs)
{
    // Nakama gets at least 30 seconds, so the default of 15000 becomes 30000 here.
    if (m_nakama)
        return m_nakama->start(std::max(timeoutMs, 30000));
    if (isRunning())
        return true;
    // Chosen on the first start only, so URLs a test already holds stay valid after a restart.
    if (m_port == 0)
        m_port = freePort();
    QStringList args{QStringLiteral("--data"), m_dir.path(), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--server-key"), m_serverKey};
    args += testDefaults();
    args += m_extraArgs;
    m_process.start(binaryPath(), args);
    // The launch and the health check each get the full timeoutMs, so together they may take up to
    // about twice that.
    if (!m_process.waitForStarted(timeoutMs))
        return false;
    return waitHealthy(timeoutMs);
}

bool ServerProcess::waitHealthy(int timeoutMs)
{
    QNetworkAccessManager net;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // A server that exits early, for instance over a bad flag, ends the wait at once instead
        // of using up the deadline.
        if (!isRunning())
            return false;
        QNetworkRequest request(baseUrl().resolved(QUrl(QStringLiteral("/healthcheck"))));
        // Bounds each try, since the local event loop below ends only when the reply finishes. The
        // deadline is checked between tries, so the wait may overrun it by about a second.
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
    if (m_nakama) {
        m_nakama->kill();
        return;
    }
    if (!isRunning())
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
    // Collects the last output now, before another start() reuses the same QProcess.
    output();
}

void ServerProcess::killMediaStore()
{
    if (m_nakama)
        m_nakama->killGateway();
    else
        kill();
}

void ServerProcess::stop()
{
    if (m_nakama) {
        m_nakama->stop();
        return;
    }
    if (!isRunning())
        return;
    m_process.terminate();
    // A process held by suspend() does not act on SIGTERM until it is continued, so it gets
    // SIGKILL after these 5 seconds.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    output();
}

void ServerProcess::suspend()
{
    // pid() is 0 when nothing runs, and kill(0, SIGSTOP) would stop the test's own process group.
    // On Nakama, pid() is Nakama alone, so the gateway and front keep running.
    if (!isRunning())
        return;
    const pid_t target = pid_t(pid());
    ::kill(target, SIGSTOP);
    // kill() returns before the stop takes hold: until the thread that takes the signal is
    // scheduled, the others keep running and may still answer. A loaded machine makes that window
    // long enough for a request sent right after to be served.
    const QDeadlineTimer deadline(5000);
    // The wait is bounded: if the process ends meanwhile, its threads never count as stopped and
    // the loop leaves at the deadline.
    while (!allThreadsStopped(target) && !deadline.hasExpired())
        QThread::msleep(1);
}

void ServerProcess::resume()
{
    if (isRunning())
        ::kill(pid_t(pid()), SIGCONT);
}

bool ServerProcess::restart(int timeoutMs)
{
    // Must come first: for the single process, start() returns true at once while it is still
    // running, and nothing would be relaunched.
    kill();
    return start(timeoutMs);
}

} // namespace quillo::test

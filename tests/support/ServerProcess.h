#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace quillo::test {

// A real quillo-server on a free loopback port with a fresh data folder and a known server key.
// It can be killed (-9) and started again on the same folder and port; the destructor stops it.
class ServerProcess
{
public:
    // `extraArgs` are passed on to the server (e.g. "--session-lifetime", "5").
    explicit ServerProcess(QStringList extraArgs = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Starts the server and waits until /healthcheck answers; false (with output()) on failure.
    bool start(int timeoutMs = 15000);
    // SIGKILL, no chance to clean up; the data folder stays.
    void kill();
    // SIGTERM and wait for a clean exit.
    void stop();
    // kill() when running, then start() on the same data folder and port.
    bool restart(int timeoutMs = 15000);
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }

    quint16 port() const { return m_port; }
    QUrl baseUrl() const;      // http://127.0.0.1:<port>
    QUrl realtimeUrl() const;  // ws://127.0.0.1:<port>/ws
    QString serverKey() const { return m_serverKey; }
    QString dataDir() const { return m_dir.path(); }
    // Everything the server wrote to stdout and stderr so far.
    QByteArray output();

    static QString binaryPath();

private:
    bool waitHealthy(int timeoutMs);

    QTemporaryDir m_dir;
    QProcess m_process;
    QStringList m_extraArgs;
    QString m_serverKey;
    quint16 m_port = 0;
    QByteArray m_output;
};

} // namespace quillo::test

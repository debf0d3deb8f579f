#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>

namespace quillo::test {

class NakamaStack;

// A real quillo-server on a free loopback port with a fresh data folder and a known server key.
// It can be killed (-9) and started again on the same folder and port; the destructor stops it.
// With QUILLO_TEST_SERVICE=nakama the same service runs as Nakama with Quillo's module, its
// PostgreSQL and the gateway (NakamaStack); a program run that way without Nakama at hand
// reports itself skipped (exit 77) with the reason, before any test runs.
// Windows test programs run under Wine, where the Linux service cannot be started directly: there
// the server broker that runs the test (tests/windows) starts and stops it on request, and the
// data folder is its Linux path seen through Wine's Z: drive.
class ServerProcess
{
public:
    // `extraArgs` are passed on to the server (e.g. "--session-lifetime", "5"), after
    // testDefaults().
    explicit ServerProcess(QStringList extraArgs = {});
    // Unless a test sets them itself: every user of a test calls from the one loopback address, so
    // the limits per address and session are lifted, and so is the send rate, since tests send as
    // fast as the acknowledgements come; and device accounts use the plain Nakama API (channels,
    // friends, messages) as the tests of that API expect.
    static QStringList testDefaults()
    {
        QStringList args{QStringLiteral("--guests"), QStringLiteral("open")};
        for (const char *limit : {"--signin-limit", "--signin-address-failures", "--lookup-limit",
                                  "--lookup-address-limit", "--code-mail-limit", "--send-burst", "--send-rate",
                                  "--send-burst-bytes", "--send-rate-bytes", "--send-address-share"})
            args << QString::fromLatin1(limit) << QStringLiteral("1000000");
        return args;
    }
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Starts the server and waits until /healthcheck answers; false (with output()) on failure.
    bool start(int timeoutMs = 15000);
    // SIGKILL, no chance to clean up; the data folder stays.
    void kill();
    // SIGKILL of the process that stores media: the server itself, or on Nakama the gateway
    // (start() brings it back).
    void killMediaStore();
    // SIGTERM and wait for a clean exit.
    void stop();
    // SIGSTOP and SIGCONT: the server holds every connection open and answers nothing meanwhile.
    void suspend();
    void resume();
    // kill() when running, then start() on the same data folder and port.
    bool restart(int timeoutMs = 15000);
    bool isRunning() const;
    qint64 pid() const;

    quint16 port() const;
    QUrl baseUrl() const;      // http://127.0.0.1:<port>
    QUrl realtimeUrl() const;  // ws://127.0.0.1:<port>/ws
    QString serverKey() const { return m_serverKey; }
    // The service's data folder; on Nakama the gateway's (its outbox and media).
    QString dataDir() const;
    // Everything the server wrote to stdout and stderr so far.
    QByteArray output();
    // The stored data as bytes, what someone who copied the store would have: the SQLite file with
    // its write-ahead log, or on Nakama the database's dump.
    QByteArray storeBytes();
    // The owner-only file that holds the data key: data.key, or on Nakama its settings file.
    QString secretFile() const;

    // On Nakama, psql on the service's database, started with `args` (reading statements from its
    // input otherwise), for tests that look at or hold the module's rows; nullptr elsewhere.
    std::unique_ptr<QProcess> psql(const QStringList &args = {}) const;

    // The service's processes by name (for memory figures): quillo-server, or Nakama, the
    // gateway, the front and PostgreSQL's main process.
    QList<std::pair<QString, qint64>> processes() const;

    static QString binaryPath();
    // Runs the service's program once with `args` (e.g. "--error-codes") and returns what it wrote
    // to stdout; nothing when it could not run or exited with an error.
    static std::optional<QByteArray> runOnce(const QStringList &args, int timeoutMs = 15000);
    // True when the tests run against Nakama; some answers differ there in documented ways.
    static bool onNakama();

private:
#if defined(Q_OS_WIN)
    // One request to the broker and its answer; an empty object when it cannot be asked.
    QJsonObject ask(const QString &op, int timeoutMs = 15000) const;

    mutable QTcpSocket m_broker;
    mutable QJsonObject m_last;
#else
    bool waitHealthy(int timeoutMs);

    QTemporaryDir m_dir;
    QProcess m_process;
    std::unique_ptr<NakamaStack> m_nakama;
#endif
    QStringList m_extraArgs;
    QString m_serverKey;
    quint16 m_port = 0;
    QByteArray m_output;
};

} // namespace quillo::test

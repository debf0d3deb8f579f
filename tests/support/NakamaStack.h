#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace quillo::test {

class PostgresCluster;

// Quillo's service on real Nakama: a PostgreSQL cluster of its own (one per test program, made
// with initdb on a free loopback port and run as an unprivileged user when the tests run as
// root), the gateway (quillo-server --role gateway) for mail and media, Nakama with Quillo's
// module, and nginx before both as the one service host (the configuration deploy/ ships). quillo-server flags translate: the function limits become the module's settings, and
// everything goes to the gateway as well. kill() and start() act on Nakama, as a crash would.
class NakamaStack
{
public:
    explicit NakamaStack(QStringList serverArgs);
    ~NakamaStack();
    NakamaStack(const NakamaStack &) = delete;
    NakamaStack &operator=(const NakamaStack &) = delete;

    // Why these tests cannot run on Nakama here (no binary, no PostgreSQL), or "".
    static QString missing();
    static QString nakamaBinary();

    bool start(int timeoutMs);
    void kill();
    void killGateway();
    void stop();
    bool isRunning() const
    {
        return m_nakama.state() != QProcess::NotRunning && m_gateway.state() != QProcess::NotRunning;
    }
    qint64 pid() const { return m_nakama.processId(); }
    // The front (nginx): the one service host the client talks to.
    quint16 port() const { return m_frontPort; }
    quint16 nakamaPort() const { return m_port; }
    quint16 gatewayPort() const { return m_gatewayPort; }
    QString serverKey() const { return m_serverKey; }
    // The gateway's data folder: its outbox and media.
    QString dataDir() const { return m_dir.path() + QStringLiteral("/gateway"); }
    QByteArray output();
    QList<std::pair<QString, qint64>> processes() const;
    // Nakama's settings with its secrets (owner-only).
    QString configFile() const;
    // The data of the service's database as text (pg_dump): what someone who copied it would have.
    QByteArray storeDump();
    // psql on the service's database, started with `args` (statements on its input otherwise).
    std::unique_ptr<QProcess> psql(const QStringList &args) const;

private:
    bool tryStart(int timeoutMs);
    bool startGateway(int timeoutMs);
    bool startFront(int timeoutMs);
    bool writeConfig() const;

    QStringList m_serverArgs;
    QTemporaryDir m_dir;
    QProcess m_nakama;
    QProcess m_gateway;
    QProcess m_front;
    QString m_serverKey;
    QString m_database;
    QStringList m_moduleEnv;
    QString m_secret;
    quint16 m_port = 0;
    quint16 m_consolePort = 0;
    quint16 m_gatewayPort = 0;
    quint16 m_frontPort = 0;
    bool m_migrated = false;
    QByteArray m_output;
};

} // namespace quillo::test

/*
 * Runs the whole service for a test: PostgreSQL, the gateway, Nakama with the quillo module, and
 * nginx as the single host in front. tryStart() brings them up in that order, because the
 * configuration of Nakama and of nginx names ports chosen in earlier steps. One PostgreSQL cluster
 * serves the whole test program, while each stack has its own database, folder and processes.
 * After kill() another start first tries the old ports again, so the front's configuration still
 * fits. What the children print is gathered in m_output, which is logged when a start fails.
 */
#include "NakamaStack.h"

#include "ServerProcess.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace quillo::test {
namespace {

// PostgreSQL and the front refuse or ought not to run as root: as root they run as quillo-pg.
bool runningAsRoot()
{
#ifdef Q_OS_UNIX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

// The text is twice as long as the number of bytes: 16 bytes give 32 characters. Being only digits
// and a to f, it can go into a database URL without escaping.
QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char &c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// The probe lets go of the port on return, so the answer holds only for that moment; the start
// loops below try again with another port if a child does not come up.
bool portFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

// A free port whose neighbour `port - below` is free too (Nakama also listens there).
quint16 freePortPair(int below)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        // Listening on port 0 makes the system pick a free port. The probe must be closed before
        // portFree(port), which would otherwise collide with it.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        // The bound keeps the neighbour above 1024, out of the privileged range: with `below` at 3
        // the port has to be at least 1028. With `below` at 0 both checks ask about the same port.
        if (port > below + 1024 && portFree(quint16(port - below)) && portFree(port))
            return port;
    }
    return 0;
}

QString nginxBinary()
{
    // Given explicit folders, findExecutable looks only there and not in PATH; the sbin folders
    // are often absent from an ordinary user's PATH.
    return QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                                                   QStringLiteral("/usr/local/sbin")});
}

QString postgresTool(const QString &name)
{
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    // Some distributions keep these tools in a folder per version, outside PATH. The names are
    // sorted as text in reverse, so 16 is tried before 15. An empty result means not found, which
    // missing() reports.
    const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                                                         QDir::Name | QDir::Reversed);
    for (const QString &v : versions) {
        const QString path = QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(v, name);
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return {};
}

// PostgreSQL refuses to run as root: as root, its programs run as the unprivileged quillo-pg.
QStringList asPostgresUser(const QString &program, const QStringList &args)
{
    if (!runningAsRoot())
        return QStringList{program} + args;
    // The double dash ends runuser's own options, so those that follow reach the program itself.
    return QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("quillo-pg"), QStringLiteral("--"), program} + args;
}

// The stack's processes keep none of the test's descriptors (a build lock the test run holds
// must not live on in a stray PostgreSQL), and those started directly die with the test even
// when it crashes.
void ownChild(QProcess &p, bool dieWithTest)
{
#ifdef Q_OS_LINUX
    // This runs in the child between fork and exec, where only plain system calls such as these
    // two may be made: no allocation, no locks and no Qt calls.
    p.setChildProcessModifier([dieWithTest] {
        // The descriptors are marked to close on exec rather than closed at once, because QProcess
        // still needs its own pipe to report a failed exec. 0 to 2 are left alone as the child's
        // standard streams.
        for (int fd = 3; fd < 1024; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        // The kernel sends this signal when the parent dies, however it dies. Processes forked
        // later by the child do not inherit it, so it covers only the one started directly.
        if (dieWithTest)
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
#else
    Q_UNUSED(p);
    Q_UNUSED(dieWithTest);
#endif
}

// Runs a command to its end and appends its standard output and error to *output, on failure too,
// so `output` must point to an array. A program that cannot start, runs past the timeout, crashes
// or exits with another code than 0 gives false.
bool run(const QStringList &command, QByteArray *output, int timeoutMs = 60000)
{
    QProcess p;
    ownChild(p, false);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(command.first(), command.mid(1));
    const bool done = p.waitForFinished(timeoutMs);
    *output += p.readAll();
    // The exit status says nothing about a command that is still running, so `done` is asked
    // first. Such a command is killed when `p` goes out of scope.
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Asks /healthcheck until it answers 200. The deadline is looked at only between requests, so the
// last one may overrun it by up to about a second.
bool healthy(quint16 port, int timeoutMs, const QProcess &process)
{
    QNetworkAccessManager net;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // A child that died at once, perhaps because its port was taken, ends the wait here
        // instead of using up the whole timeout. The nested event loop below is what lets QProcess
        // notice the exit.
        if (process.state() == QProcess::NotRunning)
            return false;
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/healthcheck").arg(port)));
        // A server that accepts the connection but does not answer would otherwise hold the loop
        // past the deadline.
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

} // namespace

// One throw-away cluster per test program, stopped when the program ends.
class PostgresCluster
{
public:
    static PostgresCluster &instance()
    {
        // Made on first use and destroyed at normal program exit, when the destructor stops the
        // server.
        static PostgresCluster cluster;
        return cluster;
    }

    bool ensure(QByteArray *output)
    {
        // Later stacks of the same program find the cluster up and go straight on to their own
        // database.
        if (m_running)
            return true;
        if (!m_dir.isValid())
            return false;
        const QString data = m_dir.path() + QStringLiteral("/data");
        const QString passwordFile = m_dir.path() + QStringLiteral("/password");
        m_password = randomHex(16);
        QFile pw(passwordFile);
        if (!pw.open(QIODevice::WriteOnly) || pw.write(m_password.toLatin1()) < 0)
            return false;
        // Closing writes the buffered password to disk before initdb reads it. The file also has
        // to exist before the chown, which hands it to the user initdb runs as.
        pw.close();
        if (runningAsRoot()) {
            // Owner-only folder of the unprivileged user; the password file goes once read.
            if (!run({QStringLiteral("chown"), QStringLiteral("-R"), QStringLiteral("quillo-pg"), m_dir.path()}, output))
                return false;
        }
        // The password goes in through a file, not as an argument that other users could see. The
        // user nakama becomes the cluster's superuser, and every connection has to give the
        // password.
        if (!run(asPostgresUser(postgresTool(QStringLiteral("initdb")),
                                {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("nakama"),
                                 QStringLiteral("--pwfile=") + passwordFile, QStringLiteral("-A"), QStringLiteral("scram-sha-256"),
                                 QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-sync")}),
                 output))
            return false;
        QFile::remove(passwordFile);
        // A port found free may be taken before PostgreSQL binds it, so each attempt picks a new
        // one. With -w pg_ctl returns only once the server accepts connections or the start has
        // failed, so m_running means ready.
        for (int attempt = 0; attempt < 5 && !m_running; ++attempt) {
            m_port = freePortPair(0);
            // Throw-away data: no waiting for the disk.
            const QString options = QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -c unix_socket_directories='' "
                                                   "-c fsync=off -c synchronous_commit=off -c full_page_writes=off "
                                                   "-c max_connections=200")
                                        .arg(m_port);
            m_running = run(asPostgresUser(postgresTool(QStringLiteral("pg_ctl")),
                                           {QStringLiteral("-D"), data, QStringLiteral("-o"), options, QStringLiteral("-l"),
                                            data + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("start")}),
                            output);
        }
        if (!m_running)
            return false;
        // Nakama's migration creates each test's database from a connection to one named after
        // the user.
        QProcess createdb;
        // run() has no way to set an environment, and createdb takes the password from PGPASSWORD,
        // so this process is set up by hand.
        ownChild(createdb, false);
        createdb.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSWORD"), m_password);
        createdb.setProcessEnvironment(env);
        createdb.start(postgresTool(QStringLiteral("createdb")),
                       {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port),
                        QStringLiteral("-U"), QStringLiteral("nakama"), QStringLiteral("nakama")});
        createdb.waitForFinished(30000);
        *output += createdb.readAll();
        return createdb.exitStatus() == QProcess::NormalExit && createdb.exitCode() == 0;
    }

    // The cluster's main process (its first line of postmaster.pid).
    qint64 pid() const
    {
        // pg_ctl has long ended by now, so its process id would be of no use. Without the file the
        // answer is 0.
        QFile file(m_dir.path() + QStringLiteral("/data/postmaster.pid"));
        return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed().toLongLong() : 0;
    }

    QString address(const QString &database) const
    {
        // The password is hex, so it needs no escaping inside the URL.
        return QStringLiteral("postgres://nakama:%1@127.0.0.1:%2/%3?sslmode=disable").arg(m_password).arg(m_port).arg(database);
    }

    ~PostgresCluster()
    {
        // Nothing is stopped if the server did not start; the temporary folder still goes with
        // m_dir.
        if (!m_running)
            return;
        QByteArray ignored;
        // Immediate mode skips the final checkpoint, which is pointless for data about to be
        // deleted. The destructor's body runs before the members are destroyed, so the server has
        // stopped before m_dir removes its files.
        run(asPostgresUser(postgresTool(QStringLiteral("pg_ctl")),
                           {QStringLiteral("-D"), m_dir.path() + QStringLiteral("/data"), QStringLiteral("-m"),
                            QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")}),
            &ignored, 20000);
    }

private:
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/quillo-pg-XXXXXX")};
    QString m_password;
    quint16 m_port = 0;
    bool m_running = false;
};

namespace {

// quillo-server's function flags and the module settings they become (QUILLO_<FLAG>).
const QStringList &moduleFlags()
{
    static const QStringList all = {
        QStringLiteral("code-lifetime"),   QStringLiteral("verified-code-lifetime"), QStringLiteral("mail-interval"),
        QStringLiteral("mail-day-limit"),  QStringLiteral("login-lock"),             QStringLiteral("avatar-day-limit"),
        QStringLiteral("avatar-max-bytes"), QStringLiteral("upload-lifetime"),       QStringLiteral("media"),
        QStringLiteral("photo-day-limit"), QStringLiteral("photo-max-bytes"),        QStringLiteral("emoticon-max-bytes"),
        QStringLiteral("file-max-bytes"),  QStringLiteral("media-keep-days"),        QStringLiteral("sent-id-lifetime"),
        QStringLiteral("send-burst"),      QStringLiteral("send-rate"),              QStringLiteral("send-burst-bytes"),
        QStringLiteral("send-rate-bytes"),
    };
    return all;
}

} // namespace

// Prepares the folder and the settings but starts nothing; that is left to start(). The database
// name is random because all stacks of a program share one cluster.
NakamaStack::NakamaStack(QStringList serverArgs)
    : m_serverArgs(std::move(serverArgs))
    , m_serverKey(QStringLiteral("0123456789abcdef0123456789abcdef"))
    , m_database(QStringLiteral("quillo_") + randomHex(6))
    , m_secret(randomHex(24))
{
    m_nakama.setProcessChannelMode(QProcess::MergedChannels);
    m_gateway.setProcessChannelMode(QProcess::MergedChannels);
    // The modifier stays with the QProcess object, so it also holds when a killed process is
    // started again.
    for (QProcess *p : {&m_nakama, &m_gateway, &m_front})
        ownChild(*p, true);
    QDir().mkpath(dataDir());
    // The front runs as the unprivileged user: it has to pass through to its own folder.
    if (runningAsRoot())
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    // startGateway() gives the gateway the same m_secret, so the module and the gateway hold
    // matching values.
    m_moduleEnv << QStringLiteral("QUILLO_DATA_KEY=") + randomHex(32) << QStringLiteral("QUILLO_GATEWAY_SECRET=") + m_secret;
    // The limits the tests lift (those the module has too: the send rate), unless a test sets them.
    const QStringList args = ServerProcess::testDefaults() + m_serverArgs;
    // The defaults come first and the stack's own arguments after them, so for a repeated flag the
    // later value replaces the earlier one. A value has to be a separate argument; --flag=value is
    // not recognised here.
    for (int i = 0; i < args.size(); ++i) {
        const QString arg = args[i];
        if (!arg.startsWith(QLatin1String("--")))
            continue;
        const QString flag = arg.mid(2);
        if (moduleFlags().contains(flag) && i + 1 < args.size()) {
            // For example --send-rate followed by 5 becomes QUILLO_SEND_RATE=5.
            const QString name = QStringLiteral("QUILLO_%1=").arg(flag.toUpper().replace(QLatin1Char('-'), QLatin1Char('_')));
            // The name includes its equals sign, so setting QUILLO_SEND_RATE does not also remove
            // QUILLO_SEND_RATE_BYTES.
            m_moduleEnv.removeIf([&name](const QString &setting) { return setting.startsWith(name); });
            m_moduleEnv << name + args[i + 1];
        } else if (flag == QLatin1String("open-email-signup")) {
            m_moduleEnv << QStringLiteral("QUILLO_OPEN_EMAIL_SIGNUP=1");
        }
    }
}

NakamaStack::~NakamaStack()
{
    // Nakama goes first, because its module is configured to call the gateway, and the front and
    // the gateway follow.
    stop();
    for (QProcess *p : {&m_front, &m_gateway}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        // After five seconds without an exit the process is killed. The second wait collects it,
        // and returns at once if it had already ended.
        if (!p->waitForFinished(5000))
            p->kill();
        p->waitForFinished(5000);
    }
}

QString NakamaStack::nakamaBinary() { return qEnvironmentVariable("QUILLO_NAKAMA_BIN"); }

// Returns the first missing requirement as a readable sentence, or an empty string when none of
// those checked here is missing. Tools are looked up the same way as when they are run.
QString NakamaStack::missing()
{
    const QString binary = nakamaBinary();
    if (binary.isEmpty())
        return QStringLiteral("QUILLO_NAKAMA_BIN names no Nakama binary");
    if (!QFileInfo(binary).isExecutable())
        return QStringLiteral("QUILLO_NAKAMA_BIN (%1) is not an executable").arg(binary);
    if (postgresTool(QStringLiteral("initdb")).isEmpty() || postgresTool(QStringLiteral("pg_ctl")).isEmpty())
        return QStringLiteral("PostgreSQL's initdb and pg_ctl were not found (scripts/deps installs them)");
    if (runningAsRoot() && QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty())
        return QStringLiteral("runuser was not found");
    if (nginxBinary().isEmpty())
        return QStringLiteral("nginx was not found (scripts/deps installs it)");
    const QString module = qEnvironmentVariable("QUILLO_BUILD_DIR") + QStringLiteral("/nakama/quillo.js");
    if (!QFileInfo::exists(module))
        return QStringLiteral("the module %1 is not built").arg(module);
    return {};
}

QList<std::pair<QString, qint64>> NakamaStack::processes() const
{
    // A process that is not running shows up with id 0. PostgreSQL is no direct child, so its id
    // comes from the cluster's own file.
    return {{QStringLiteral("nakama"), m_nakama.processId()},
            {QStringLiteral("gateway"), m_gateway.processId()},
            {QStringLiteral("front (nginx)"), m_front.processId()},
            {QStringLiteral("postgresql"), PostgresCluster::instance().pid()}};
}

QByteArray NakamaStack::output()
{
    // Collects what has arrived since the last call and returns everything so far. The text is
    // grouped by process within each call, so its order is not the order in time.
    m_output += m_front.readAll();
    m_output += m_gateway.readAll();
    m_output += m_nakama.readAll();
    return m_output;
}

bool NakamaStack::startGateway(int timeoutMs)
{
    // A running gateway is taken as it is, without another health check.
    if (m_gateway.state() != QProcess::NotRunning)
        return true;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Back on its own port after a kill: Nakama and the front know it by that.
        if (m_gatewayPort == 0 || attempt > 0)
            m_gatewayPort = freePortPair(0);
        // The secret travels in the environment, as a command line could be read by other users of
        // the machine.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLO_GATEWAY_SECRET"), m_secret);
        m_gateway.setProcessEnvironment(env);
        m_gateway.start(ServerProcess::binaryPath(),
                        QStringList{QStringLiteral("--role"), QStringLiteral("gateway"), QStringLiteral("--data"), dataDir(),
                                    QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                    QString::number(m_gatewayPort),
                                    // Every request comes from the front: it limits each client address.
                                    QStringLiteral("--max-connections-per-address"), QStringLiteral("4096")}
                            + m_serverArgs);
        // waitForStarted only says that the program was launched; healthy() waits until it answers
        // requests.
        if (m_gateway.waitForStarted(timeoutMs) && healthy(m_gatewayPort, timeoutMs, m_gateway))
            return true;
        m_gateway.kill();
        // QProcess refuses to start while its old process is still running, so the next attempt
        // has to wait for the kill to take effect.
        m_gateway.waitForFinished(5000);
        output();
    }
    return false;
}

// nginx with the configuration deploy/ ships, run unprivileged, on a free port: the one service
// host for the client. It stays up while Nakama is killed and started again.
bool NakamaStack::startFront(int timeoutMs)
{
    // A front left over from before a Nakama restart keeps its configuration, which names the
    // ports of Nakama and the gateway; only its health is checked again.
    if (m_front.state() != QProcess::NotRunning)
        return healthy(m_frontPort, timeoutMs, m_front);
    const QString prefix = m_dir.path() + QStringLiteral("/front");
    QDir().mkpath(prefix + QStringLiteral("/temp"));
    const QString shipped = QStringLiteral(QUILLO_SOURCE_DIR "/deploy/nginx/");
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_frontPort = freePortPair(0);
        // The temporary paths and the pid file point into the stack's own folder, since nginx's
        // built-in locations are usually closed to an unprivileged user. The first arg() fills %1
        // and %2 together, and the following ones fill %3, %4 and %5 in turn.
        const QString conf = QStringLiteral(
            "worker_processes 1;\n"
            "pid %1/nginx.pid;\n"
            "error_log %1/error.log warn;\n"
            "events { worker_connections 1024; }\n"
            "http {\n"
            "    access_log off;\n"
            "    client_body_temp_path %1/temp/body;\n"
            "    proxy_temp_path %1/temp/proxy;\n"
            "    fastcgi_temp_path %1/temp/fastcgi;\n"
            "    uwsgi_temp_path %1/temp/uwsgi;\n"
            "    scgi_temp_path %1/temp/scgi;\n"
            "    include %2quillo-http.conf;\n"
            "    upstream quillo_nakama { server 127.0.0.1:%3; keepalive 16; }\n"
            "    upstream quillo_gateway { server 127.0.0.1:%4; keepalive 16; }\n"
            "    server {\n"
            "        listen 127.0.0.1:%5;\n"
            "        include %2quillo-locations.conf;\n"
            "    }\n"
            "}\n")
                                 .arg(prefix, shipped)
                                 .arg(m_port)
                                 .arg(m_gatewayPort)
                                 .arg(m_frontPort);
        QFile file(prefix + QStringLiteral("/nginx.conf"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(conf.toUtf8()) < 0)
            return false;
        file.close();
        QByteArray ignored;
        // As root the files were just created by root, but nginx runs as quillo-pg and has to
        // write its pid, log and temporary files here. Hence the chown after every rewrite of the
        // configuration.
        if (runningAsRoot() && !run({QStringLiteral("chown"), QStringLiteral("-R"), QStringLiteral("quillo-pg"), prefix}, &ignored))
            return false;
        // With daemon off nginx stays the process that QProcess started. Detached, it would look
        // ended to healthy() and could not be stopped through m_front.
        const QStringList command = asPostgresUser(nginxBinary(), {QStringLiteral("-p"), prefix, QStringLiteral("-c"),
                                                                   prefix + QStringLiteral("/nginx.conf"), QStringLiteral("-g"),
                                                                   QStringLiteral("daemon off;")});
        m_front.start(command.first(), command.mid(1));
        if (m_front.waitForStarted(timeoutMs) && healthy(m_frontPort, timeoutMs, m_front))
            return true;
        m_front.kill();
        m_front.waitForFinished(5000);
        m_output += m_front.readAll();
        // nginx writes most of its complaints to its own log file, so that is added to the output
        // to explain a failed start.
        QFile log(prefix + QStringLiteral("/error.log"));
        if (log.open(QIODevice::ReadOnly))
            m_output += log.readAll();
    }
    return false;
}

QString NakamaStack::configFile() const { return m_dir.path() + QStringLiteral("/nakama.yml"); }

// Nakama's settings, secrets included, go into an owner-only file rather than onto the command
// line, where every user of the machine could read them.
bool NakamaStack::writeConfig() const
{
    // Backslashes are doubled before quotes are escaped; the other way round, the backslashes
    // added for the quotes would be doubled as well.
    const auto quoted = [](const QString &text) {
        return QLatin1Char('"') + QString(text).replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\"")) + QLatin1Char('"');
    };
    QString yaml;
    yaml += QStringLiteral("name: quillo-test\n");
    yaml += QStringLiteral("data_dir: %1\n").arg(quoted(m_dir.path() + QStringLiteral("/nakama")));
    yaml += QStringLiteral("logger:\n  level: WARN\n");
    yaml += QStringLiteral("database:\n  address:\n    - %1\n").arg(quoted(PostgresCluster::instance().address(m_database)));
    // Room for a message of 10,000 characters (Nakama's default frame is 4 KiB) and for the REST
    // bodies quillo-server takes.
    yaml += QStringLiteral("socket:\n  address: \"127.0.0.1\"\n  port: %1\n  server_key: %2\n"
                           "  max_message_size_bytes: 131072\n  max_request_size_bytes: 262144\n")
                .arg(m_port)
                .arg(quoted(m_serverKey));
    // Nakama's defaults for these are public: every one gets a fresh secret.
    yaml += QStringLiteral("session:\n  encryption_key: %1\n  refresh_encryption_key: %2\n")
                .arg(quoted(randomHex(16)), quoted(randomHex(16)));
    // quillo-server's lifetimes: two hours, thirty days, unless the test says otherwise.
    const auto setting = [this](const char *flag, int fallback) {
        // Takes the argument after the flag's first occurrence, so --session-lifetime 5 gives 5. A
        // flag that is absent or stands last falls back to the default.
        const int at = int(m_serverArgs.indexOf(QLatin1String(flag)));
        return at >= 0 && at + 1 < m_serverArgs.size() ? m_serverArgs[at + 1].toInt() : fallback;
    };
    // These two lines continue the session block opened above, so nothing may be added to the text
    // between them that starts another block.
    yaml += QStringLiteral("  token_expiry_sec: %1\n  refresh_token_expiry_sec: %2\n")
                .arg(setting("--session-lifetime", 7200))
                .arg(setting("--refresh-lifetime", 30 * 24 * 60 * 60));
    yaml += QStringLiteral("console:\n  address: \"127.0.0.1\"\n  port: %1\n  password: %2\n  signing_key: %3\n")
                .arg(m_consolePort)
                .arg(quoted(randomHex(16)), quoted(randomHex(16)));
    yaml += QStringLiteral("runtime:\n  path: %1\n  js_entrypoint: \"quillo.js\"\n  http_key: %2\n  env:\n")
                .arg(quoted(m_dir.path() + QStringLiteral("/runtime")), quoted(randomHex(16)));
    // This and the module settings below are items of the env list that the runtime block has just
    // opened, so they have to follow it directly.
    yaml += QStringLiteral("    - %1\n").arg(quoted(QStringLiteral("QUILLO_GATEWAY_URL=http://127.0.0.1:%1").arg(m_gatewayPort)));
    for (const QString &setting : m_moduleEnv)
        yaml += QStringLiteral("    - %1\n").arg(quoted(setting));
    QFile file(configFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The permissions are narrowed while the file is still empty, so the secrets are not written
    // into a file others can read.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(yaml.toUtf8()) > 0;
}

bool NakamaStack::start(int timeoutMs)
{
    if (isRunning())
        return true;
    // The outcome is kept so that a failure can be logged with the children's output before it is
    // returned.
    const bool started = tryStart(timeoutMs);
    // Test messages are cut short: the end of what the stack said goes to the log whole.
    if (!started)
        qWarning().noquote() << "the Nakama stack did not start:\n" << output().right(6000);
    return started;
}

bool NakamaStack::tryStart(int timeoutMs)
{
    // With Nakama already up, only the gateway can need starting; the database, the module files
    // and the configuration stay as they are.
    if (m_nakama.state() != QProcess::NotRunning)
        return startGateway(timeoutMs);
    // The order matters: the gateway's port is chosen in startGateway() and written into Nakama's
    // configuration further down. The first step that fails stops the rest.
    if (!m_dir.isValid() || !PostgresCluster::instance().ensure(&m_output) || !startGateway(timeoutMs))
        return false;
    const QString runtime = m_dir.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    // QFile::copy does not overwrite, so without this removal every start after the first would
    // fail.
    QFile::remove(runtime + QStringLiteral("/quillo.js"));
    if (!QFile::copy(qEnvironmentVariable("QUILLO_BUILD_DIR") + QStringLiteral("/nakama/quillo.js"),
                     runtime + QStringLiteral("/quillo.js")))
        return false;
    // An operator's character catalogue goes to the gateway's folder and to the module alike.
    QFile::remove(runtime + QStringLiteral("/characters.json"));
    if (QFile::exists(dataDir() + QStringLiteral("/characters.json")))
        QFile::copy(dataDir() + QStringLiteral("/characters.json"), runtime + QStringLiteral("/characters.json"));
    // The database outlives a killed Nakama, so one migration per stack is enough. It also creates
    // the database named in the address.
    if (!m_migrated) {
        if (!run({nakamaBinary(), QStringLiteral("migrate"), QStringLiteral("up"), QStringLiteral("--database.address"),
                  PostgresCluster::instance().address(m_database)},
                 &m_output))
            return false;
        m_migrated = true;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NAKAMA_TELEMETRY"), QStringLiteral("0"));
    m_nakama.setProcessEnvironment(env);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The first attempt after a kill keeps the old ports, so the front and connected tests
        // find Nakama where it was. New ones are chosen only for the first start or after a failed
        // attempt.
        if (m_port == 0 || attempt > 0) {
            // Nakama also opens a listener next to each of these: one below the main port and
            // three below the console port.
            m_port = freePortPair(1);
            m_consolePort = freePortPair(3);
        }
        // Written anew for every attempt because the ports may have changed. Each call also draws
        // new session keys, so tokens issued before a restart are no longer accepted after it.
        if (!writeConfig())
            return false;
        m_nakama.start(nakamaBinary(), {QStringLiteral("--config"), configFile()});
        // The front comes last, as its configuration needs the final ports of both Nakama and the
        // gateway.
        if (m_nakama.waitForStarted(timeoutMs) && healthy(m_port, timeoutMs, m_nakama))
            return startFront(timeoutMs);
        m_nakama.kill();
        m_nakama.waitForFinished(5000);
        output();
    }
    return false;
}

void NakamaStack::kill()
{
    if (!isRunning())
        return;
    // Nakama gets no chance to shut down in order, as in a crash. The database, the gateway and
    // the front keep running.
    m_nakama.kill();
    m_nakama.waitForFinished(5000);
    output();
}

void NakamaStack::killGateway()
{
    if (m_gateway.state() == QProcess::NotRunning)
        return;
    // Only the gateway ends here. m_gatewayPort is kept, so startGateway() first tries to bring it
    // back where Nakama and the front expect it.
    m_gateway.kill();
    m_gateway.waitForFinished(5000);
    output();
}

void NakamaStack::stop()
{
    if (!isRunning())
        return;
    // Unlike kill(), this asks Nakama to shut down and gives it ten seconds before forcing it. The
    // gateway and the front stay up until the destructor ends them.
    m_nakama.terminate();
    if (!m_nakama.waitForFinished(10000)) {
        m_nakama.kill();
        m_nakama.waitForFinished(5000);
    }
    output();
}

} // namespace quillo::test

namespace quillo::test {

QByteArray NakamaStack::storeDump()
{
    QByteArray dump;
    // Only the rows are dumped, without the schema. run() merges both output streams, so messages
    // from pg_dump itself appear in the result too.
    run({postgresTool(QStringLiteral("pg_dump")), QStringLiteral("--data-only"), QStringLiteral("--no-owner"),
         QStringLiteral("--dbname=") + PostgresCluster::instance().address(m_database)},
        &dump);
    return dump;
}

// Returns while psql may still be running; the caller owns the process and does the waiting.
// Destroying the object early kills psql.
std::unique_ptr<QProcess> NakamaStack::psql(const QStringList &args) const
{
    auto p = std::make_unique<QProcess>();
    ownChild(*p, true);
    // -X ignores the user's psqlrc, which could change the output, and ON_ERROR_STOP makes a
    // failing script end with a non-zero exit code instead of carrying on.
    p->start(postgresTool(QStringLiteral("psql")),
             QStringList{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                         QStringLiteral("--dbname=") + PostgresCluster::instance().address(m_database)}
                 + args);
    return p;
}

} // namespace quillo::test

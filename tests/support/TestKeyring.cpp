/*
 * Brings up a secret store for tests and tells when it can be used. Outside Windows, start()
 * points the environment at the given home, starts a session bus, publishes the bus address and
 * then starts the keyring daemon on that bus. Each step needs the one before it, and the
 * destructor stops the processes in reverse order. On Windows both missing() and start() succeed
 * at once.
 */
#include "TestKeyring.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

namespace quillo::test {

#if defined(Q_OS_WIN)

TestKeyring::~TestKeyring() = default;

QString TestKeyring::missing()
{
    return {};
}

bool TestKeyring::start(const QString &)
{
    return true;
}

#else

namespace {

bool secretServiceRuns()
{
    QProcess ask;
    // NameHasOwner asks the bus without starting the service. A failed or late call leaves no
    // "boolean true" in the output and so counts as not running.
    ask.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
    ask.waitForFinished(3000);
    return ask.readAllStandardOutput().contains("boolean true");
}

} // namespace

TestKeyring::~TestKeyring()
{
    for (QProcess *process : {&_keyring, &_bus}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            // A process that ignores the polite request for three seconds is killed.
            if (!process->waitForFinished(3000))
                process->kill();
        }
    }
}

QString TestKeyring::missing()
{
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()
        || QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty())
        return QStringLiteral("dbus-daemon and gnome-keyring-daemon are needed (scripts/deps installs them)");
    return {};
}

bool TestKeyring::start(const QString &home)
{
    QDir(home).mkpath("run");
    // The runtime folder has to belong to its owner alone, as the XDG rules ask.
    QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Set before either process starts, since children inherit the environment they are started
    // in.
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home + "/run").toUtf8());

    _bus.start(QStandardPaths::findExecutable("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    // Started is not enough: the address is read below, so a whole line must have arrived.
    if (!_bus.waitForStarted(5000) || !QTest::qWaitFor([this] { return _bus.canReadLine(); }, 5000))
        return false;
    const QByteArray address = _bus.readLine().trimmed();
    if (address.isEmpty())
        return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    // This copy of the environment is taken after the bus address was set, so the daemon finds the
    // private bus.
    _keyring.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    _keyring.start(QStandardPaths::findExecutable("gnome-keyring-daemon"),
                   {"--foreground", "--unlock", "--components=secrets"});
    if (!_keyring.waitForStarted(5000))
        return false;
    _keyring.write("test-password");
    // The daemon reads the password up to the end of its input, so the channel must be closed.
    _keyring.closeWriteChannel();
    // The daemon claims its bus name some time after it starts, hence the polling.
    return QTest::qWaitFor(secretServiceRuns, 10000);
}

#endif

} // namespace quillo::test

#pragma once

// A session bus of the test's own: a dbus-daemon that starts no services on demand (the
// session's service files could start a notification server), on a socket in a temporary folder.

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace quillo::test {

class PrivateBus {
public:
    ~PrivateBus()
    {
        for (const QString &name : std::as_const(_names))
            QDBusConnection::disconnectFromBus(name);
        if (_daemon.state() != QProcess::NotRunning) {
            _daemon.kill();
            _daemon.waitForFinished();
        }
    }

    // False when dbus-daemon is missing or does not start.
    bool start()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return false;
        QFile config(_dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                    "<auth>EXTERNAL</auth><policy context=\"default\">"
                                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                    "<allow own=\"*\"/></policy></busconfig>\n")
                         .arg(_dir.path())
                         .toUtf8());
        config.close();
        _daemon.start(daemon, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address")});
        if (!_daemon.waitForStarted() || !QTest::qWaitFor([this] { return _daemon.canReadLine(); }, 10000))
            return false;
        _address = QString::fromUtf8(_daemon.readLine()).trimmed();
        return !_address.isEmpty();
    }

    // A connection of its own, named `name`; closed with the bus.
    QDBusConnection connect(const QString &name)
    {
        _names << name;
        return QDBusConnection::connectToBus(_address, name);
    }

private:
    QTemporaryDir _dir;
    QProcess _daemon;
    QString _address;
    QStringList _names;
};

} // namespace quillo::test

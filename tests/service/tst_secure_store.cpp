// The secure store on a real Secret Service: a private session bus and a gnome-keyring daemon
// started by this test with a throw-away keyring folder.

#include "CoroTest.h"
#include "diagnostics/Diagnostics.h"
#include "service/AppAuth.h"
#include "service/SecureStore.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace quillo;
using namespace quillo::service;
using quillo::test::runTask;

class TestSecureStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString dbus = QStandardPaths::findExecutable("dbus-daemon");
        const QString keyring = QStandardPaths::findExecutable("gnome-keyring-daemon");
        if (dbus.isEmpty() || keyring.isEmpty())
            QSKIP("dbus-daemon and gnome-keyring-daemon are needed (scripts/deps installs them)");
        QVERIFY(_home.isValid());
        QDir(_home.path()).mkpath("run");
        QFile::setPermissions(_home.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("HOME", _home.path().toUtf8());
        qputenv("XDG_DATA_HOME", _home.filePath("data").toUtf8());
        qputenv("XDG_RUNTIME_DIR", _home.filePath("run").toUtf8());

        _bus.start(dbus, {"--session", "--nofork", "--print-address=1"});
        QVERIFY(_bus.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(_bus.canReadLine(), 5000);
        const QByteArray address = _bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        _keyring.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        _keyring.start(keyring, {"--foreground", "--unlock", "--components=secrets"});
        QVERIFY(_keyring.waitForStarted(5000));
        _keyring.write("test-password");
        _keyring.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(secretServiceRuns(), 10000);
    }

    void cleanupTestCase()
    {
        for (QProcess *process : {&_keyring, &_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000))
                    process->kill();
            }
        }
    }

    void init() { diagnostics::Diagnostics::reset(); }

    void entriesLiveInThePlatformStore()
    {
        KeychainStore store("QuilloTest");
        QVERIFY(!runTask(store.read("token"), 20000));
        runTask(store.write("token", "t-1"), 20000);
        runTask(store.write("refresh", ""), 20000);
        QVERIFY(!store.usingMemory());

        // Another store object (a new run) sees the same entries.
        KeychainStore again("QuilloTest");
        QCOMPARE(runTask(again.read("token"), 20000).value_or("-"), QStringLiteral("t-1"));
        QCOMPARE(runTask(again.read("refresh"), 20000).value_or("-"), QString());
        runTask(again.remove("token"), 20000);
        runTask(again.remove("token"), 20000); // removing an absent entry is fine
        QVERIFY(!runTask(store.read("token"), 20000));
        QVERIFY(diagnostics::Diagnostics::instance().entries().isEmpty());
    }

    void deviceIdIsMadeOnce()
    {
        auto first = runTask(AppAuth::open(std::make_shared<KeychainStore>("QuilloDevice"), "http://127.0.0.1:1", "k"), 20000);
        QVERIFY(QRegularExpression("^vantor-[0-9a-f]{32}$").match(first->deviceId()).hasMatch());
        auto second = runTask(AppAuth::open(std::make_shared<KeychainStore>("QuilloDevice"), "http://127.0.0.1:1", "k"), 20000);
        QCOMPARE(second->deviceId(), first->deviceId());
    }

private:
    static bool secretServiceRuns()
    {
        QProcess ask;
        ask.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
        ask.waitForFinished(3000);
        return ask.readAllStandardOutput().contains("boolean true");
    }

    QTemporaryDir _home;
    QProcess _bus;
    QProcess _keyring;
};

QTEST_GUILESS_MAIN(TestSecureStore)
#include "tst_secure_store.moc"

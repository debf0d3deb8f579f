// The host executable's exit codes.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class HostTest : public QObject {
    Q_OBJECT

private slots:
    void noWindowMeansExitCodeOne()
    {
        QTemporaryDir home;
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
        env.insert(QStringLiteral("HOME"), home.path());
        host.setProcessEnvironment(env);
        host.start(QStringLiteral(QUILLO_HOST), {});
        QVERIFY(host.waitForFinished(30000));
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 1);
    }
};

QTEST_MAIN(HostTest)
#include "tst_host_start.moc"

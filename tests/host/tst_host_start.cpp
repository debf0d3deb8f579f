// The host executable: its exit codes and its window's rules.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Each case runs the built program, whose path is compiled in as QUILLO_HOST, as a child process
// with a throwaway home folder.
class HostTest : public QObject {
    Q_OBJECT

private slots:
    void noWindowMeansExitCodeOne()
    {
        // Declared before the process, so the folder is removed only after the process object is
        // gone.
        QTemporaryDir home;
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
        env.insert(QStringLiteral("HOME"), home.path());
        host.setProcessEnvironment(env);
        host.start(QStringLiteral(QUILLO_HOST), {});
        QVERIFY(host.waitForFinished(30000));
        // Qt by default aborts when it finds no platform plugin, which would count as a crash; the
        // exit code means something only after a normal exit.
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 1);
    }

    // 1200 × 800 at (10, 10), never smaller than 420 × 600, and shown only once the application's
    // first screen is in it (no empty window first).
    void windowRulesAndFirstFrame()
    {
        QTemporaryDir home;
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        // Set as well as HOME, since inherited XDG values would win over it and lead to the real
        // user's files.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        // The single-instance socket lives here; with a shared folder the host could hand over to
        // a running instance and never show a window.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        // Nothing answers here: the start screen shows while it tries.
        env.insert(QStringLiteral("QUILLO_SERVICE_URL"), QStringLiteral("http://127.0.0.1:9"));
        // The test relies on the host printing its report and ending by itself; otherwise the wait
        // below runs out.
        env.insert(QStringLiteral("QUILLO_FIRST_FRAME"), QStringLiteral("1"));
        host.setProcessEnvironment(env);
        host.start(QStringLiteral(QUILLO_HOST), {});
        QVERIFY(host.waitForFinished(60000));
        const QString out = QString::fromUtf8(host.readAllStandardOutput());
        QCOMPARE(host.exitCode(), 0);
        QVERIFY2(out.contains(QStringLiteral("first frame ")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("window 10,10 1200x800 minimum 420x600 content yes")), qPrintable(out));
    }
};

QTEST_MAIN(HostTest)
#include "tst_host_start.moc"

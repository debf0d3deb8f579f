#include "SingleInstance.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

#if !defined(Q_OS_WIN)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

// A second start's claim, made as another process would make it: on a thread of its own, while
// this one's event loop serves the running instance.
int claimAsSecondStart()
{
    std::atomic<int> claim{-1};
    std::unique_ptr<QThread> start(QThread::create([&claim] {
        SingleInstance second;
        claim = int(second.claim());
    }));
    start->start();
    if (!QTest::qWaitFor([&start] { return start->isFinished(); }, 20000))
        return -1;
    start->wait();
    return claim;
}

constexpr int handedOver = int(SingleInstance::Claim::handedOver);

} // namespace

// Each case gets its own runtime folder, so the socket is per test as it is per user. (On Windows
// the pipe is the user's; under Wine each test program runs as a user of its own.)
class SingleInstanceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _runtime;

private slots:
    void init()
    {
        _runtime = std::make_unique<QTemporaryDir>();
        qputenv("XDG_RUNTIME_DIR", _runtime->path().toLocal8Bit());
    }

#if defined(Q_OS_WIN)
    // Pipe names are machine-wide: the user's SID keeps two users' instances apart.
    void pipeNameIsTheUsers()
    {
        QVERIFY2(SingleInstance::socketPath().startsWith(QLatin1String("quillo-instance-S-1-")),
                 qPrintable(SingleInstance::socketPath()));
    }
#else
    void socketLivesInTheRuntimeFolder()
    {
        QCOMPARE(SingleInstance::socketPath(), _runtime->filePath(QStringLiteral("quillo-instance")));
    }
#endif

    // A second claim hands over, and the first hears of it.
    void secondClaimHandsOver()
    {
        SingleInstance first;
        QCOMPARE(first.claim(), SingleInstance::Claim::first);
        QSignalSpy activated(&first, &SingleInstance::activated);
        QCOMPARE(claimAsSecondStart(), handedOver);
        QTRY_COMPARE(activated.count(), 1);
    }

#if !defined(Q_OS_WIN) // a pipe goes with the process that made it
    // A socket file left by a crashed run (nobody listening) does not block the next start.
    void staleSocketIsTakenOver()
    {
        const QByteArray path = SingleInstance::socketPath().toLocal8Bit();
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
        QVERIFY(QFile::exists(QString::fromLocal8Bit(path)));

        SingleInstance instance;
        QCOMPARE(instance.claim(), SingleInstance::Claim::first);
        QSignalSpy activated(&instance, &SingleInstance::activated);
        QCOMPARE(claimAsSecondStart(), handedOver);
        QTRY_COMPARE(activated.count(), 1);
    }
#endif

    void foreignMessagesAreDropped_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("other text") << QByteArray("hello\n");
        QTest::newRow("message with more after it") << (SingleInstance::activateMessage + "rm -rf /\n");
        QTest::newRow("prefix then junk") << QByteArray("quillo-activate/2\n");
        QTest::newRow("long") << QByteArray(64 * 1024, 'x');
    }

    void foreignMessagesAreDropped()
    {
        QFETCH(QByteArray, message);
        SingleInstance instance;
        QCOMPARE(instance.claim(), SingleInstance::Claim::first);
        QSignalSpy activated(&instance, &SingleInstance::activated);

        QLocalSocket peer;
        peer.connectToServer(SingleInstance::socketPath());
        QVERIFY(peer.waitForConnected(5000));
        QSignalSpy dropped(&peer, &QLocalSocket::disconnected);
        peer.write(message);
        // The instance hangs up on anything but its own message.
        QTRY_VERIFY_WITH_TIMEOUT(dropped.count() == 1, 10000);
        QCOMPARE(activated.count(), 0);

        // It still answers its own message afterwards.
        QCOMPARE(claimAsSecondStart(), handedOver);
        QTRY_COMPARE(activated.count(), 1);
    }

    // The program itself: started while an instance runs, it hands over and ends with 0.
    void secondProgramExitsZero()
    {
        SingleInstance running;
        QCOMPARE(running.claim(), SingleInstance::Claim::first);
        QSignalSpy activated(&running, &SingleInstance::activated);

        QTemporaryDir home;
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _runtime->path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        host.setProcessEnvironment(env);
        host.start(QStringLiteral(QUILLO_HOST), {});
        QVERIFY(host.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(activated.count(), 1, 30000);
        QVERIFY(host.state() == QProcess::NotRunning || host.waitForFinished(30000));
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"

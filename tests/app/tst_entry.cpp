/*
 * Runs the app's real start-up once against prepared settings, then checks what it restored and
 * how failures reach the diagnostics log. The test slots run in the order they are declared and
 * share the Diagnostics and AppPrefs singletons, so entries from one test are still there in the
 * next. New entries are expected at the front of the log, which is why the failure tests read
 * first().
 */
#include "Application.h"
#include "Entry.h"
#include "diagnostics/Async.h"
#include "diagnostics/Diagnostics.h"
#include "prefs/AppPrefs.h"

#include "CoroTest.h"

#include <QApplication>
#include <QEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QCoroTimer>
#include <QWidget>

#include <stdexcept>

using quillo::diagnostics::DiagKind;
using quillo::diagnostics::Diagnostics;
using quillo::prefs::AppPrefs;
using quillo::test::runTask;
using quillo::test::spin;

namespace {

// Stands for the realtime socket's failure type: the hook looks at the type name.
class WebSocketClosed : public std::runtime_error {
public:
    WebSocketClosed()
        : std::runtime_error("closed by peer")
    {
    }
};

// Fails inside event delivery, where the exception has no caller in the test that could catch it.
class ThrowingObject : public QObject {
public:
    bool event(QEvent *event) override
    {
        // Two lines, so that the test can see that only the first one reaches the log.
        if (event->type() == QEvent::User)
            throw std::logic_error("layout broke\nsecond line");
        return QObject::event(event);
    }
};

// The wait makes the failure come out of the event loop after the starting call has returned. The
// exception is taken by value, so the coroutine keeps it across the suspension.
QCoro::Task<> failLater(std::exception_ptr error)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(10);
    co_await timer;
    std::rethrow_exception(error);
}

const QString settingsFile()
{
    // Asks QSettings for the path, with the same arguments as the seeding store, instead of
    // assuming where the platform puts it.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quillo"), QStringLiteral("Quillo"))
        .fileName();
}

} // namespace

class TestEntry : public QObject {
    Q_OBJECT

    QWidget _window;

private slots:
    // Runs once: the start-up sequence is once per process.
    void initTestCase()
    {
        {
            // The inner block destroys this store before start-up, which writes the values out for
            // the app to read.
            QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quillo"), QStringLiteral("Quillo"));
            store.clear();
            store.setValue(QStringLiteral("diag_log"),
                           QStringLiteral(R"([{"at":1700000000000,"kind":"error","where":"로그인","text":"지난번"}])"));
            // Damaged by hand or by a crash: the app must still be readable.
            store.setValue(QStringLiteral("text_scale"), QStringLiteral("0"));
        }
        runTask(quillo::main(&_window));
    }

    void restoresTheStoredLogBeforeTheFirstScreen()
    {
        const auto &entries = Diagnostics::instance().entries();
        // The restored entry is looked for at the end because anything logged during start-up goes
        // in front of it.
        QVERIFY(!entries.isEmpty());
        QCOMPARE(entries.last().text, QStringLiteral("지난번"));
        QVERIFY(_window.autoFillBackground());
    }

    void damagedTextScaleLeavesTheAppReadable()
    {
        // The stored "0" must come back as the neutral 1.0; taken as it stands, it would scale the
        // text to nothing.
        QCOMPARE(AppPrefs::instance().textScale(), 1.0);
        QVERIFY2(QApplication::font().pixelSize() >= 12, qPrintable(QString::number(QApplication::font().pixelSize())));
    }

    void eventHandlerFailureIsLoggedAndTheAppGoesOn()
    {
        ThrowingObject target;
        // The event queue owns the posted event, while the target lives on the stack and must
        // outlast the delivery in processEvents.
        QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        const auto &entry = Diagnostics::instance().entries().first();
        QCOMPARE(entry.kind, DiagKind::error);
        QCOMPARE(entry.where, QStringLiteral("앱 오류"));
        QCOMPARE(entry.text, QStringLiteral("layout broke"));

        // Still alive and dispatching.
        bool ran = false;
        QMetaObject::invokeMethod(&target, [&ran] { ran = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(ran);
    }

    void detachedTaskFailureIsLogged()
    {
        quillo::diagnostics::runDetached(failLater(std::make_exception_ptr(std::runtime_error("boom"))));
        // A detached failure is logged with its type name in front, without "std::", unlike the
        // event handler's, which is the message alone.
        QTRY_COMPARE(Diagnostics::instance().entries().first().text, QStringLiteral("runtime_error: boom"));
        QCOMPARE(Diagnostics::instance().entries().first().where, QStringLiteral("앱 오류"));
        QCOMPARE(Diagnostics::instance().entries().first().kind, DiagKind::error);
    }

    void socketFailureIsADebugEntryThatFollowsTheSwitch()
    {
        const int before = Diagnostics::instance().entries().size();
        quillo::diagnostics::runDetached(failLater(std::make_exception_ptr(WebSocketClosed())));
        // 100 ms is well past the 10 ms timer in failLater, so the unchanged count is read after
        // the failure has happened and not before it.
        spin(100);
        QCOMPARE(Diagnostics::instance().entries().size(), before);

        // Switching dev_debug on takes effect at once, without a restart.
        runTask(AppPrefs::instance().setDevDebug(true));
        quillo::diagnostics::runDetached(failLater(std::make_exception_ptr(WebSocketClosed())));
        QTRY_COMPARE(Diagnostics::instance().entries().size(), before + 1);
        const auto &entry = Diagnostics::instance().entries().first();
        QCOMPARE(entry.kind, DiagKind::debug);
        QCOMPARE(entry.where, QStringLiteral("실시간 연결"));
        QCOMPARE(entry.text, QStringLiteral("WebSocketClosed: closed by peer"));
        // The preference is shared by the whole process, so it is put back for the tests that
        // follow.
        runTask(AppPrefs::instance().setDevDebug(false));
    }

    void logIsSavedOneSecondAfterItsLastChange()
    {
        Diagnostics::instance().info(QStringLiteral("상태"), QStringLiteral("저장 확인"));
        // The 3 s limit leaves room for the one-second delay before the log is saved.
        QTRY_VERIFY_WITH_TIMEOUT(AppPrefs::instance().diagLog().first().toObject().value("text") == "저장 확인", 3000);
        QSettings reread(settingsFile(), QSettings::NativeFormat);
        QVERIFY(reread.value(QStringLiteral("diag_log")).toString().contains(QStringLiteral("저장 확인")));
    }
};

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    // Must be set before anything opens QSettings, so that on Unix the test works in the temporary
    // directory and not in the user's own configuration. Declaration order matters too: home
    // outlives the app, and the test with its QWidget needs the application to exist first.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    quillo::Application app(argc, argv);
    TestEntry test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_entry.moc"

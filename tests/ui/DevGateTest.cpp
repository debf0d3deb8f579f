// The developer gate's tap rule and pass code, and the debug overlay under bursts of entries.
#include "KitFixture.h"

#include "config/Config.h"
#include "diagnostics/Diagnostics.h"
#include "prefs/AppPrefs.h"
#include "ui/dev/DebugOverlay.h"
#include "ui/dev/DevGate.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/TextField.h"
#include "ui/kit/Toast.h"

#include "CoroTest.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace quillo;
using namespace quillo::ui;

// Drives DevGate and DebugOverlay against a temporary preferences file and the shared log. The
// gate tests use a Gate fixture whose press() calls tap() directly, then watch for the page
// factory to run or the pass code dialog to appear. The overlay tests write log entries and read
// back the lines shown. The unlocked flag, the tap guard, the log and the debug preference outlive
// a single test, so init resets them; the preferences must be loaded once before that.
class DevGateTest : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;

    struct Gate {
        KitWindow w;
        QPushButton *tap = nullptr;
        DevGate gate;
        // Counts calls of the page factory, so it shows that the gate opened without waiting for
        // the new page to settle.
        int opened = 0;

        Gate() { w.root->push(buttonPage(QStringLiteral("설정"), &tap), false); }
        void press()
        {
            gate.tap(tap, [this] {
                ++opened;
                return buttonPage(QStringLiteral("개발자 환경"));
            });
        }
        // Null when no overlay is on top or the top one has another name, so it can be polled
        // while the dialog opens and closes.
        Overlay *dialog() const
        {
            Overlay *top = Overlay::topOf(tap);
            return top && top->objectName() == QLatin1String("devPasscode") ? top : nullptr;
        }
    };

private slots:
    void initTestCase()
    {
        test::runTask(prefs::AppPrefs::load(_dir.filePath(QStringLiteral("prefs.ini"))));
    }

    void init()
    {
        DevGate::resetUnlocked();
        resetTapGuard();
        diagnostics::Diagnostics::reset();
        test::runTask(prefs::AppPrefs::instance().setDevDebug(false));
    }

    void oneTapAsksForThePassCodeAfterAPause()
    {
        Gate g;
        g.press();
        QVERIFY(!g.dialog());
        QVERIFY(g.gate.waiting());
        QTRY_VERIFY(g.dialog());
        QCOMPARE(g.gate.recordedTaps(), 0);
        QCOMPARE(g.opened, 0);
    }

    // No event loop runs between the six presses, so no pause can fall among them, and the page
    // must open inside the sixth call. The wait has to end with it, or the dialog could still
    // appear later.
    void sixQuickTapsOpenAtOnceAndUnlockForTheRun()
    {
        Gate g;
        for (int i = 0; i < 6; ++i)
            g.press();
        QCOMPARE(g.opened, 1);
        QVERIFY(DevGate::unlocked());
        QVERIFY(!g.gate.waiting());
        QTRY_COMPARE(g.w.root->depth(), 2);
        QTRY_VERIFY(!g.w.root->animating());
        g.w.root->pop();
        QTRY_COMPARE(g.w.root->depth(), 1);
        QTRY_VERIFY(!g.w.root->animating());
        // Any later tap, of any gate, opens the page directly.
        DevGate other;
        // This gate has no taps of its own: the unlock belongs to the class, not to the instance.
        other.tap(g.tap, [&g] {
            ++g.opened;
            return buttonPage(QStringLiteral("개발자 환경"));
        });
        QCOMPARE(g.opened, 2);
        QVERIFY(!g.dialog());
    }

    void fiveTapsAndAPauseAskAndCountingStartsAgain()
    {
        Gate g;
        for (int i = 0; i < 5; ++i)
            g.press();
        QCOMPARE(g.opened, 0);
        QTRY_VERIFY(g.dialog());
        QTest::mouseClick(g.dialog()->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
        QTRY_VERIFY(!g.dialog());
        // Cancelling is silent, unlike a wrong code, which shows a toast.
        QVERIFY(!Toast::current(g.tap));
        QVERIFY(!DevGate::unlocked());
        // One more quick tap is the first of a new run, not the sixth.
        g.press();
        QCOMPARE(g.opened, 0);
        QCOMPARE(g.gate.recordedTaps(), 1);
    }

    void passCode_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("opens");
        const QString code = config::devPasscode();
        QTest::newRow("right") << code << true;
        // Case counts, so the upper-case form must fail unless the code has no lower-case letters
        // and the two are the same.
        QTest::newRow("other case") << code.toUpper() << (code.toUpper() == code);
        QTest::newRow("with a blank") << code + QLatin1Char(' ') << false;
        QTest::newRow("empty") << QString() << false;
    }

    void passCode()
    {
        QFETCH(QString, typed);
        QFETCH(bool, opens);
        QCOMPARE(config::devPasscode().size(), 8);
        Gate g;
        g.press();
        QTRY_VERIFY(g.dialog());
        auto *field = g.dialog()->findChild<TextField *>(QStringLiteral("passcode"));
        QCOMPARE(field->input()->echoMode(), QLineEdit::Password);
        QTest::keyClicks(field->input(), typed);
        QTest::keyClick(field->input(), Qt::Key_Return);
        QTRY_VERIFY(!g.dialog());
        // For a refused code this holds at once, since opened is still 0; the later wait for the
        // toast is what shows that the refusal was handled.
        QTRY_COMPARE(g.opened, opens ? 1 : 0);
        QCOMPARE(DevGate::unlocked(), opens);
        if (!opens) {
            QTRY_VERIFY(Toast::current(g.tap));
            QCOMPARE(Toast::current(g.tap)->text(), QStringLiteral("비밀번호가 맞지 않습니다"));
        }
    }

    void overlayShowsNothingWhileDebugIsOff()
    {
        DebugOverlay overlay(new QWidget);
        overlay.resize(420, 600);
        // The log's own debug flag is on, so what keeps the overlay empty is the preference.
        diagnostics::Diagnostics::instance().setDebugEnabled(true);
        diagnostics::Diagnostics::instance().info(QStringLiteral("로그인"), QStringLiteral("한 줄"));
        // Gives queued updates time to arrive; without it the list could be empty merely because
        // nothing had run yet.
        test::spin(50);
        QVERIFY(overlay.shownLines().isEmpty());
        QVERIFY(!overlay.column()->isVisible());
    }

    void burstShowsTheNewestThreeAndTheyExpire()
    {
        test::runTask(prefs::AppPrefs::instance().setDevDebug(true));
        QWidget window;
        window.resize(420, 600);
        auto *below = new QPushButton(QStringLiteral("아래"));
        auto *overlay = new DebugOverlay(below, &window);
        overlay->resize(420, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        diagnostics::Diagnostics &log = diagnostics::Diagnostics::instance();
        // All thousand entries arrive in one go, before the event loop turns. They are numbered 0
        // to 999, so the newest three are 997, 998 and 999.
        for (int i = 0; i < 1000; ++i)
            log.error(QStringLiteral("RPC chat_list"), QStringLiteral("실패 %1").arg(i));
        QTRY_COMPARE(overlay->shownLines().size(), 3);
        QTRY_COMPARE(overlay->shownLines().last(), QStringLiteral("[오류] RPC chat_list · 실패 999"));
        QCOMPARE(overlay->shownLines().first(), QStringLiteral("[오류] RPC chat_list · 실패 997"));
        QVERIFY(overlay->column()->isVisible());
        // Taps pass through the column to the screen below.
        QVERIFY(overlay->column()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QSignalSpy clicked(below, &QPushButton::clicked);
        const QPoint inColumn = overlay->column()->geometry().center();
        // childAt skips widgets that are transparent for mouse events, so this is what proves the
        // pass-through; the click below is sent to the button itself.
        QCOMPARE(overlay->childAt(inColumn), below);
        QTest::mouseClick(below, Qt::LeftButton, {}, below->mapFrom(overlay, inColumn));
        QCOMPARE(clicked.count(), 1);

        // Turning the switch off does not cut short what is shown; the entries go after 3 s.
        test::runTask(prefs::AppPrefs::instance().setDevDebug(false));
        QCOMPARE(overlay->shownLines().size(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(overlay->shownLines().isEmpty(), DebugOverlay::shownMs + 2000);
        QVERIFY(!overlay->column()->isVisible());
    }
};

QTEST_MAIN(DevGateTest)
#include "DevGateTest.moc"

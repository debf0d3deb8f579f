// The shared kit driven like a person would: clicks, keys and waiting.
#include "KitFixture.h"

#include "diagnostics/Failures.h"
#include "service/ServerError.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/DetailPane.h"
#include "ui/kit/ErrorText.h"
#include "ui/kit/NavigationBar.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/ServerBanner.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/TitleBar.h"
#include "ui/kit/Toast.h"
#include "ui/kit/Views.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QWidgetAction>

#include <stdexcept>

using namespace quillo::ui;

// Each test slot builds its own widgets. The tap guard, its clock and the text scale are global
// instead, so init and cleanup put them back around each test.
class KitTest : public QObject {
    Q_OBJECT

    qint64 _now = 0;

private slots:
    void init()
    {
        resetTapGuard();
        // The clock counts microseconds and stands still unless a test adds to _now, so the
        // ten-second limit can be checked to the microsecond without waiting.
        _now = 1'000'000'000;
        setTapClock([this] { return _now; });
    }

    void cleanup()
    {
        // The installed clock captures this, so it must not stay behind after the test object is
        // gone.
        setTapClock({});
        resetTapGuard();
        // QCOMPARE leaves a test early when it fails, so textScaleRescalesOpenViews may not reach
        // its own reset.
        setTextScale(1.0);
    }

    // The value given to finish comes back through the task that push returned, and the page
    // leaves the stack: depth goes 1, 2, 1.
    void navigatorReturnsWhatAPageFinishesWith()
    {
        KitWindow w;
        w.root->push(buttonPage(QStringLiteral("홈")), false);
        // The only page has nothing to go back to, so it shows no arrow; the second page does.
        QVERIFY(!w.root->top()->titleBar()->backVisible());

        QPushButton *tap = nullptr;
        auto *second = buttonPage(QStringLiteral("둘째"), &tap);
        QObject::connect(tap, &QPushButton::clicked, second, [second] { second->finish(QStringLiteral("골랐다")); });
        auto result = collect(w.root->push(second));
        // The new page counts at once, while its transition may still be running.
        QCOMPARE(w.root->depth(), 2);
        QVERIFY(second->titleBar()->backVisible());
        // This push did not pass the false that the others do, so wait for the transition to end
        // before clicking a button that may be moving.
        QTRY_VERIFY(!w.root->animating());

        QTest::mouseClick(tap, Qt::LeftButton);
        // The result can arrive through the event loop, so poll for it instead of checking once.
        QTRY_VERIFY(result.done());
        QCOMPARE((*result).toString(), QStringLiteral("골랐다"));
        QCOMPARE(w.root->depth(), 1);

        // The back arrow closes the page without a result.
        auto third = buttonPage(QStringLiteral("셋째"));
        auto backResult = collect(w.root->push(third, false));
        QTest::mouseClick(third->titleBar()->backButton(), Qt::LeftButton);
        QTRY_VERIFY(backResult.done());
        QVERIFY(!(*backResult).isValid());

        // The first page stays.
        QVERIFY(!w.root->pop(1));
        // pop was offered a result and still returned false, because taking the last page would
        // leave the navigator empty.
        QCOMPARE(w.root->depth(), 1);
    }

    // Pages that are removed without finishing still end their tasks, with an invalid value for
    // the replaced one, so callers do not wait forever. The stack goes from two pages to two with
    // a new top, then to one.
    void replaceAndClearAndPush()
    {
        KitWindow w;
        auto first = collect(w.root->push(buttonPage(QStringLiteral("로그인")), false));
        auto second = collect(w.root->push(buttonPage(QStringLiteral("가입")), false));

        auto *replacement = buttonPage(QStringLiteral("약관"));
        auto replaced = collect(w.root->replace(replacement));
        QTRY_VERIFY(second.done());
        QVERIFY(!(*second).isValid());
        QCOMPARE(w.root->depth(), 2);
        // Only the top page was swapped; the login page below it is still there and its task still
        // pending.
        QCOMPARE(w.root->top(), replacement);

        auto *home = buttonPage(QStringLiteral("홈"));
        auto homeResult = collect(w.root->clearAndPush(home));
        // clearAndPush ends the tasks of both pages it removes, the lower one as well as the top
        // one.
        QTRY_VERIFY(first.done() && replaced.done());
        QCOMPARE(w.root->depth(), 1);
        QCOMPARE(w.root->top(), home);
        QVERIFY(!home->titleBar()->backVisible());
        // The home page is still showing, so its own task must not have ended.
        QVERIFY(!homeResult.done());
    }

    // finish(7) ends the sheet's task with 7. The other ways out tried here, a tap outside, Escape
    // and the accessibility action, end it with an invalid value.
    void sheetYieldsItsResultOrNothingWhenDismissed()
    {
        KitWindow w;
        QPushButton *tap = nullptr;
        w.root->push(buttonPage(QStringLiteral("홈"), &tap), false);

        auto *content = new QPushButton(QStringLiteral("사진 고르기"));
        // The number is the share of the window height: 0.4 of 800 gives the 320 checked below.
        auto picked = collect(showSheet(tap, content, 0.4));
        // The sheet is looked up from its content when the click comes, so the handler needs no
        // pointer to the overlay.
        QObject::connect(content, &QPushButton::clicked, content, [content] { Overlay::of(content)->finish(7); });
        auto *sheet = Overlay::topOf(tap);
        QVERIFY(sheet);
        // The panel may still be moving or unsized right after the call, so both geometry checks
        // poll.
        QTRY_COMPARE(sheet->panel()->height(), 320);
        // QRect::bottom() is top + height - 1, so a panel flush with the 800 high window ends at
        // 799.
        QTRY_COMPARE(sheet->panel()->geometry().bottom(), w.window.height() - 1);
        QTest::mouseClick(content, Qt::LeftButton);
        QTRY_VERIFY(picked.done());
        QCOMPARE((*picked).toInt(), 7);
        // The overlay can outlive its result for a moment. Wait until it is gone, or topOf below
        // could find the old sheet instead of the new one.
        QTRY_VERIFY(!Overlay::topOf(tap));

        // A tap on the dimmed area above the sheet dismisses it.
        auto dismissed = collect(showSheet(tap, new QLabel(QStringLiteral("내용")), 0.5));
        // A 0.5 sheet covers the lower 400 pixels, so a click at y = 40 lands above it.
        QTest::mouseClick(Overlay::topOf(tap), Qt::LeftButton, {}, QPoint(600, 40));
        QTRY_VERIFY(dismissed.done());
        QVERIFY(!(*dismissed).isValid());

        // So does Escape.
        auto escaped = collect(showSheet(tap, new QLabel(QStringLiteral("내용")), 0.5));
        QTest::keyClick(Overlay::topOf(tap), Qt::Key_Escape);
        QTRY_VERIFY(escaped.done());
        QVERIFY(!(*escaped).isValid());

        // And a screen reader's "닫기" on the sheet, which it knows as a dialog.
        installAccessibility();
        auto *named = new QLabel(QStringLiteral("내용"));
        // The name is set on the content, yet the checks below expect it on the overlay, which is
        // what a screen reader meets.
        named->setAccessibleName(QStringLiteral("새 대화"));
        auto closed = collect(showSheet(tap, named, 0.5));
        // Qt's accessibility cache owns this interface, so the test must not delete it.
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(Overlay::topOf(tap));
        QVERIFY(spoken && spoken->actionInterface());
        QCOMPARE(spoken->role(), QAccessible::Dialog);
        QCOMPARE(spoken->text(QAccessible::Name), QStringLiteral("새 대화"));
        // The action is addressed by its Korean label, so renaming that label breaks this call.
        spoken->actionInterface()->doAction(QStringLiteral("닫기"));
        QTRY_VERIFY(closed.done());
        QVERIFY(!(*closed).isValid());
    }

    // Each row names one way to answer and the bool the task must yield. The three ways other than
    // the confirm button all count as no.
    void confirmDialogIsTrueOnlyOnConfirm_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("expected");
        QTest::newRow("confirm") << "confirm" << true;
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("scrim") << "scrim" << false;
        QTest::newRow("escape") << "escape" << false;
    }

    void confirmDialogIsTrueOnlyOnConfirm()
    {
        QFETCH(QString, how);
        QFETCH(bool, expected);
        KitWindow w;
        QPushButton *tap = nullptr;
        w.root->push(buttonPage(QStringLiteral("설정"), &tap), false);

        // The title, question, confirm label and explanation come in that order. The final true
        // asks for the dangerous style, seen below as the "kind" property.
        auto answer = collect(confirmDialog(tap, QStringLiteral("탈퇴"), QStringLiteral("정말 탈퇴할까요?"),
                                           QStringLiteral("되돌릴 수 없습니다"), true));
        Overlay *dialog = Overlay::topOf(tap);
        QVERIFY(dialog);
        // The buttons are found by object name, so the lookup does not depend on their labels.
        auto *confirm = dialog->findChild<QPushButton *>(QStringLiteral("confirm"));
        auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("cancel"));
        QCOMPARE(confirm->text(), QStringLiteral("탈퇴"));
        // The call passed no text for this button, so this is the dialog's own default.
        QCOMPARE(cancel->text(), QStringLiteral("취소"));
        QCOMPARE(confirm->property("kind").toString(), QStringLiteral("danger"));
        QVERIFY(dialog->findChild<QLabel *>() != nullptr);

        // The corner point (10, 10) lies outside the dialog's box, so that click hits the dimmed
        // area, which belongs to the overlay itself.
        if (how == "confirm")
            QTest::mouseClick(confirm, Qt::LeftButton);
        else if (how == "cancel")
            QTest::mouseClick(cancel, Qt::LeftButton);
        else if (how == "scrim")
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(10, 10));
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(answer.done());
        QCOMPARE(*answer, expected);
    }

    // While a dialog is open, a field underneath cannot take the focus, so typing does not reach
    // the covered page. Once the dialog is dismissed, the same setFocus call works.
    void focusStaysInsideADialog()
    {
        KitWindow w;
        auto *page = new Page(QStringLiteral("로그인"));
        auto *below = new QLineEdit;
        auto *body = new QWidget;
        (new QVBoxLayout(body))->addWidget(below);
        page->setBody(body);
        w.root->push(page, false);
        // A widget has focus only inside the active window. Without this, the first hasFocus check
        // would pass even if the dialog did nothing.
        QApplication::setActiveWindow(&w.window);

        auto answer = collect(confirmDialog(below, QStringLiteral("확인"), QStringLiteral("질문")));
        Overlay *dialog = Overlay::topOf(below);
        // Stands for anything on the page asking for focus behind the dialog.
        below->setFocus();
        QVERIFY(!below->hasFocus());
        // Either a widget in the dialog or the dialog itself may hold the focus.
        QVERIFY(dialog->isAncestorOf(QApplication::focusWidget()) || dialog->hasFocus());
        // The keys go to whichever widget has the focus; the field staying empty shows that none
        // of them leaked through.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
        QCOMPARE(below->text(), QString());
        dialog->dismiss();
        QTRY_VERIFY(answer.done());
        below->setFocus();
        QVERIFY(below->hasFocus());
    }

    // With the first start at time 0, a second is refused up to and including 10 s and accepted at
    // 10 s + 1 µs. That second start then owns the guard, and the end of the first action must not
    // release it.
    void guardTapRefusesASecondStartUntilTenSecondsPassed()
    {
        KitWindow w;
        QPushButton *tap = nullptr;
        w.root->push(buttonPage(QStringLiteral("홈"), &tap), false);

        // An action awaiting this gate stays unfinished until the test calls set, which stands for
        // slow work. The action refers to the gate by reference, so the gate must outlive it.
        Outcome firstGate;
        int firstRuns = 0;
        auto first = collect(guardTap(tap, [&]() -> QCoro::Task<> {
            ++firstRuns;
            co_await firstGate.wait();
        }));
        // The action has already run up to its first wait when guardTap returns; no event loop
        // turn is needed.
        QCOMPARE(firstRuns, 1);
        QVERIFY(!_canTap(tap));

        int refusedRuns = 0;
        auto refused = collect(guardTap(tap, [&]() -> QCoro::Task<> {
            ++refusedRuns;
            co_return;
        }));
        // A refused tap ends its task at once without running the action, so no polling is needed
        // here.
        QVERIFY(refused.done());
        QCOMPARE(refusedRuns, 0);

        // Exactly 10 seconds is not enough; one microsecond more is.
        _now += kTapGuardMicros;
        QVERIFY(!_canTap(tap));
        _now += 1;
        QVERIFY(_canTap(tap));

        Outcome secondGate;
        int secondRuns = 0;
        auto second = collect(guardTap(tap, [&]() -> QCoro::Task<> {
            ++secondRuns;
            co_await secondGate.wait();
        }));
        // The second action starts although the first is still waiting on its gate.
        QCOMPARE(secondRuns, 1);

        // The first action ends: the newer start time stays.
        firstGate.set({});
        QTRY_VERIFY(first.done());
        // The first action has ended, but the guard now belongs to the second one and stays held.
        QVERIFY(tapGuardBusy());
        // This is 5 s after the second start, still inside its ten seconds, though more than 15 s
        // after the first.
        _now += 5'000'000;
        QVERIFY(!_canTap(tap));

        secondGate.set({});
        QTRY_VERIFY(second.done());
        QVERIFY(!tapGuardBusy());
        // Only 5 s have passed since the second start, so it is the end of the action that frees
        // the guard. The ten seconds matter for an action that is still running.
        QVERIFY(_canTap(tap));
    }

    // An action that throws must release the guard too, or the next taps would be refused until
    // the time limit passed.
    void guardTapPassesTheFailureOnAndReleases()
    {
        KitWindow w;
        QPushButton *tap = nullptr;
        w.root->push(buttonPage(QStringLiteral("홈"), &tap), false);
        // The co_return is not reached, but it makes the lambda a coroutine, so the exception
        // travels inside the task instead of leaving the call directly.
        auto failed = collect(guardTap(tap, []() -> QCoro::Task<> {
            throw std::runtime_error("boom");
            co_return;
        }));
        QVERIFY(failed.done());
        // collect turned the exception into false, which shows that guardTap did not swallow it.
        QCOMPARE(*failed, false);
        QVERIFY(!tapGuardBusy());
    }

    // openPage first checks whether the calling widget can be tapped. If a page or dialog covers
    // it, the task ends at once with an invalid value and the stack keeps its depth.
    void openPageDoesNothingFromACoveredPage()
    {
        KitWindow w;
        QPushButton *lower = nullptr;
        w.root->push(buttonPage(QStringLiteral("홈"), &lower), false);
        QPushButton *upper = nullptr;
        w.root->push(buttonPage(QStringLiteral("프로필"), &upper), false);

        // lower sits on the first page, which the second one covers.
        auto refused = collect(openPage(lower, buttonPage(QStringLiteral("설정"))));
        QVERIFY(refused.done());
        QVERIFY(!(*refused).isValid());
        QCOMPARE(w.root->depth(), 2);

        // A dialog over the top page covers it too.
        auto question = collect(confirmDialog(upper, QStringLiteral("확인"), QStringLiteral("질문")));
        auto underDialog = collect(openPage(upper, buttonPage(QStringLiteral("설정"))));
        QVERIFY(underDialog.done());
        QCOMPARE(w.root->depth(), 2);
        // The dialog has to be gone before upper counts as uncovered again.
        Overlay::topOf(upper)->dismiss();
        QTRY_VERIFY(question.done());

        // From the top page it opens, and it leaves the guard alone.
        QPushButton *third = nullptr;
        auto opened = collect(openPage(upper, buttonPage(QStringLiteral("설정"), &third)));
        QCOMPARE(w.root->depth(), 3);
        QVERIFY(!tapGuardBusy());
        // The calling page is covered now: a second tap on the same control does nothing.
        collect(openPage(upper, buttonPage(QStringLiteral("설정"))));
        QCOMPARE(w.root->depth(), 3);
        // Finishing the third page delivers its value and makes the page with upper the top one
        // again.
        w.root->top()->finish(QStringLiteral("저장"));
        QTRY_VERIFY(opened.done());
        QCOMPARE((*opened).toString(), QStringLiteral("저장"));

        // A hidden view cannot tap.
        upper->hide();
        // Its page is on top again and the guard is free, so being hidden is the only reason left
        // to refuse.
        QVERIFY(!_canTap(upper));
    }

    // The home page holds a list in a DetailPane beside a second navigator. openPage picks the
    // navigator from the calling widget: from the list it uses the detail area, and from a page in
    // that area it stacks there. The root navigator stays at depth 1 throughout.
    void detailPaneShowsPagesInPlace()
    {
        KitWindow w;
        auto *home = new Page(QStringLiteral("홈"));
        auto *split = new QWidget;
        auto *row = new QHBoxLayout(split);
        auto *detail = new Navigator;
        auto *pane = new DetailPane(detail);
        auto *list = new QPushButton(QStringLiteral("친구"));
        pane->setContent(list);
        // The stretch factors 1 and 2 give the detail area about two thirds of the width.
        row->addWidget(pane, 1);
        row->addWidget(detail, 2);
        home->setBody(split);
        w.root->push(home, false);
        // The placeholder is the detail navigator's first page, so opening one page makes its
        // depth 2.
        detail->push(panePlaceholderPage(), false);
        QTRY_VERIFY(list->isVisible());

        // The lookup goes from a widget up to the pane around it. list is inside the pane; home
        // only contains it, so it finds none.
        QCOMPARE(DetailPane::maybeOf(list), pane);
        QCOMPARE(DetailPane::maybeOf(home), nullptr);

        QPushButton *firstTap = nullptr;
        auto *firstPage = buttonPage(QStringLiteral("민지"), &firstTap);
        collect(openPage(list, firstPage));
        QCOMPARE(detail->depth(), 2);
        QCOMPARE(detail->top(), firstPage);
        QCOMPARE(w.root->depth(), 1);

        // A page opened from inside the detail area stacks there.
        collect(openPage(firstTap, buttonPage(QStringLiteral("민지 프로필"))));
        QCOMPARE(detail->depth(), 3);

        // Another choice in the list empties the pane down to its first page first.
        auto *secondPage = buttonPage(QStringLiteral("준호"));
        collect(openPage(list, secondPage));
        // Depth was 3. Going back to the placeholder gives 1, and the new page makes it 2; without
        // the clearing it would be 4.
        QCOMPARE(detail->depth(), 2);
        QCOMPARE(detail->top(), secondPage);
        QCOMPARE(w.root->depth(), 1);

        // Setting the navigator that is already set sends no signal; changing it to null sends
        // one.
        QSignalSpy changed(pane, &DetailPane::detailChanged);
        pane->setDetail(detail);
        QCOMPARE(changed.count(), 0);
        pane->setDetail(nullptr);
        QCOMPARE(changed.count(), 1);
    }

    // The rows fix which problem wins. A server that is down hides the socket message, so both
    // down rows expect the same text. An empty text means that no bar is shown, and the colour is
    // then not compared.
    void bannerTextsPerState_data()
    {
        QTest::addColumn<BannerState>("state");
        QTest::addColumn<bool>("socketDown");
        QTest::addColumn<OutageCause>("cause");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");
        QTest::newRow("ok") << BannerState::ok << false << OutageCause::service << QString() << QColor();
        QTest::newRow("socket down") << BannerState::ok << true << OutageCause::service << "연결이 끊겨 다시 연결하는 중…"
                                     << QColor(0xB8, 0x89, 0x2A);
        QTest::newRow("down") << BannerState::down << false << OutageCause::service
                              << "서버가 잠시 멈춰 있습니다 · 다시 연결하는 중…" << QColor(0xFF, 0x7A, 0x6B);
        QTest::newRow("down, socket down too") << BannerState::down << true << OutageCause::service
                                               << "서버가 잠시 멈춰 있습니다 · 다시 연결하는 중…"
                                               << QColor(0xFF, 0x7A, 0x6B);
        // Unreachable: the bar blames the service or the network only when that is known.
        QTest::newRow("unreachable service") << BannerState::unreachable << true << OutageCause::service
                                             << "서버가 응답하지 않습니다 · 다시 연결하는 중…"
                                             << QColor(0xFF, 0x7A, 0x6B);
        QTest::newRow("no network") << BannerState::unreachable << true << OutageCause::network
                                    << "인터넷에 연결되어 있지 않습니다 · 인터넷 연결을 확인해 주세요"
                                    << QColor(0xFF, 0x7A, 0x6B);
        QTest::newRow("unreachable, cause unknown") << BannerState::unreachable << true << OutageCause::unknown
                                                    << "서버에 연결할 수 없습니다 · 인터넷 연결을 확인하거나 잠시 기다려 주세요"
                                                    << QColor(0xFF, 0x7A, 0x6B);
    }

    void bannerTextsPerState()
    {
        QFETCH(BannerState, state);
        QFETCH(bool, socketDown);
        QFETCH(OutageCause, cause);
        QFETCH(QString, text);
        QFETCH(QColor, color);
        // Declared before the banner, so it is destroyed after it and the banner's pointer stays
        // valid.
        BannerFeed feed;
        ServerBanner banner(&feed);
        auto *app = new QLabel(QStringLiteral("앱"));
        banner.setContent(app);
        banner.resize(800, 600);
        banner.show();

        feed.set(state, socketDown, cause);
        QCOMPARE(banner.barText(), text);
        QCOMPARE(banner.barShown(), !text.isEmpty());
        QCOMPARE(banner.content(), app);
        // The bar takes its height from the content instead of covering it: top and height of the
        // content add up to 600 in each case.
        QCOMPARE(app->geometry().top(), text.isEmpty() ? 0 : ServerBanner::barHeight);
        QCOMPARE(app->height(), 600 - app->geometry().top());
        // A bar that appears from hidden has its final colour at once, so this check need not wait
        // for the fade.
        if (!text.isEmpty())
            QCOMPARE(banner.barColor(), color);
    }

    void bannerFollowsTheServerStatus()
    {
        // The status is one object for the whole process, so clear what earlier code may have left
        // in it.
        quillo::service::ServerStatus::reset();
        ServerStatusSource source;
        ServerBanner banner(&source);
        banner.setContent(new QLabel(QStringLiteral("앱")));
        banner.resize(800, 600);
        banner.show();
        QVERIFY(!banner.barShown());

        // The change reaches the banner during the call, so the text can be checked without
        // waiting.
        quillo::service::ServerStatus::instance().setSocketDown(true);
        QCOMPARE(banner.barText(), QStringLiteral("연결이 끊겨 다시 연결하는 중…"));
        quillo::service::ServerStatus::instance().setSocketDown(false);
        QVERIFY(!banner.barShown());
    }

    // Under the banner, overlays and toasts live in the application content and stay above pages
    // pushed later.
    void overlaysStayAbovePagesInTheBannerContent()
    {
        BannerFeed feed;
        ServerBanner banner(&feed);
        auto *root = new Navigator;
        // The navigator is the banner's content, so it fills only the area below the bar once the
        // bar shows.
        banner.setContent(root);
        banner.resize(800, 600);
        banner.show();
        QPushButton *tap = nullptr;
        root->push(buttonPage(QStringLiteral("홈"), &tap), false);
        feed.set(BannerState::down, false);

        auto sheet = collect(showSheet(tap, new QLabel(QStringLiteral("내용")), 0.5));
        Overlay *overlay = Overlay::topOf(tap);
        // The overlay belongs to the navigator and not to the top-level banner, which would put it
        // over the bar as well.
        QCOMPARE(overlay->parentWidget(), root);
        // The bar stays uncovered.
        QCOMPARE(overlay->mapTo(&banner, QPoint(0, 0)), QPoint(0, ServerBanner::barHeight));
        // Below the bar it covers the full remaining area, 800 wide and 600 less the bar high.
        QCOMPARE(overlay->size(), QSize(800, 600 - ServerBanner::barHeight));
        Toast *shown = toast(tap, QStringLiteral("알림"));
        QCOMPARE(shown->parentWidget(), root);
        root->push(buttonPage(QStringLiteral("위")), false);
        // Qt keeps child widgets in stacking order with the topmost last, so positions in this
        // list show what is drawn above what. The page pushed last would be on top if the
        // navigator did not raise the toast and the overlay again.
        QCOMPARE(root->children().last(), shown);
        QVERIFY(root->children().indexOf(overlay) > root->children().indexOf(root->top()));
        overlay->dismiss();
        QTRY_VERIFY(sheet.done());
    }

    // The first colour appears at once, because the bar was hidden before. Only a change on a
    // visible bar fades, so right after the second state barColor still differs from targetColor.
    void bannerColourMovesOverTwoHundredMs()
    {
        BannerFeed feed;
        ServerBanner banner(&feed);
        auto *app = new QLabel(QStringLiteral("앱"));
        banner.setContent(app);
        banner.resize(800, 600);
        banner.show();
        QSignalSpy changes(&feed, &BannerSource::changes);
        feed.set(BannerState::ok, true);
        feed.set(BannerState::ok, true);
        // The second call repeats the same values and sends no signal, so the count is 1 and not
        // 2.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(banner.barColor(), QColor(0xB8, 0x89, 0x2A));

        feed.set(BannerState::down, true);
        QCOMPARE(banner.targetColor(), QColor(0xFF, 0x7A, 0x6B));
        QVERIFY(banner.barColor() != banner.targetColor());
        // The limit of 1000 ms leaves room for slow machines beyond the fade itself.
        QTRY_COMPARE_WITH_TIMEOUT(banner.barColor(), QColor(0xFF, 0x7A, 0x6B), 1000);
        QCOMPARE(banner.content(), app);

        // Hiding does not fade either: the bar is gone and the content is back at the top when set
        // returns.
        feed.set(BannerState::ok, false);
        QVERIFY(!banner.barShown());
        QCOMPARE(app->geometry().top(), 0);
    }

    void toastDisappearsAfterFourSeconds()
    {
        KitWindow w;
        QPushButton *tap = nullptr;
        w.root->push(buttonPage(QStringLiteral("홈"), &tap), false);
        Toast *shown = toast(tap, QStringLiteral("저장했습니다"));
        // QPointer becomes null when the toast is deleted, so the checks below cover removal and
        // not just hiding.
        QPointer<Toast> alive(shown);
        QCOMPARE(Toast::current(tap), shown);
        QVERIFY(shown->isVisible());
        // The toast ends within the lowest 100 pixels, below y = 700 in this window.
        QVERIFY(shown->geometry().bottom() > w.window.height() - 100);
        QVERIFY(shown->geometry().center().x() - w.window.width() / 2 <= 1);

        // A newer toast takes the place of the one showing.
        Toast *newer = toast(tap, QStringLiteral("보냈습니다"));
        QTRY_VERIFY(alive.isNull());
        QPointer<Toast> newerAlive(newer);
        // The wait stops 300 ms short of the duration, when the toast must still exist. It then
        // gets up to 1000 ms to go, so both too short and too long a life are caught.
        QTest::qWait(Toast::durationMs - 300);
        QVERIFY(!newerAlive.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(newerAlive.isNull(), 1000);
        QCOMPARE(Toast::current(tap), nullptr);
    }

    // The menu opens with the current key checked, and a click on a row passes that row's key to
    // the callback and closes the menu.
    void statusMenuChoosesAKey()
    {
        KitWindow w;
        auto *page = new Page(QStringLiteral("프로필"));
        QStringList chosen;
        auto *button = new StatusMenuButton(QStringLiteral("meal"), [&](const QString &key) { chosen.append(key); });
        auto *body = new QWidget;
        (new QVBoxLayout(body))->addWidget(button);
        page->setBody(body);
        w.root->push(page, false);
        QTRY_VERIFY(button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("상태 아이콘"));

        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(button->menuOpen());
        const QList<QAction *> entries = button->entries();
        // One entry for no status, which carries an empty key, and nine real ones.
        QCOMPARE(entries.size(), 10);
        QCOMPARE(entries.first()->text(), QStringLiteral("없음"));
        QCOMPARE(entries.first()->data().toString(), QString());
        QCOMPARE(entries.at(5)->data().toString(), QStringLiteral("meal"));
        // Entry 5 carries the key the button was built with, so it is the checked one.
        QVERIFY(entries.at(5)->isChecked());
        QVERIFY(!entries.first()->isChecked());

        // The entries are widget actions, so the click has to go to the row widget that the action
        // shows.
        auto *row = qobject_cast<QWidgetAction *>(entries.at(9))->defaultWidget();
        QTest::mouseClick(row, Qt::LeftButton);
        // Comparing the whole list also proves that the callback ran exactly once.
        QCOMPARE(chosen, QStringList{QStringLiteral("sleep")});
        QTRY_VERIFY(!button->menuOpen());

        // An unknown current key checks "없음"; busy disables the button.
        button->setCurrentKey(QStringLiteral("party"));
        QVERIFY(button->entries().first()->isChecked());
        button->setBusy(true);
        QVERIFY(!button->isEnabled());
    }

    // The line shows the message if there is one, then the icon's label, then the given fallback.
    // The key "party" matches no icon, so that person counts as having none.
    void statusTexts()
    {
        const StatusOf withMessage{QStringLiteral("민지"), QStringLiteral("시험 기간"), QStringLiteral("class")};
        const StatusOf iconOnly{QStringLiteral("민지"), QString(), QStringLiteral("class")};
        const StatusOf nothing{QStringLiteral("민지"), QString(), QStringLiteral("party")};
        QCOMPARE(statusLineText(withMessage, QStringLiteral("-")), QStringLiteral("시험 기간"));
        QCOMPARE(statusLineText(iconOnly, QStringLiteral("-")), QStringLiteral("수업중"));
        QCOMPARE(statusLineText(nothing, QStringLiteral("-")), QStringLiteral("-"));

        // The returned widget has no parent here, so the unique_ptr deletes it. The last argument
        // replaces the person's own name in the label.
        std::unique_ptr<NameText> named(nameText(iconOnly, 20, 1, QStringLiteral("별명")));
        QVERIFY(named->badge());
        QCOMPARE(named->badge()->toolTip(), QStringLiteral("수업중"));
        QCOMPARE(named->label()->text(), QStringLiteral("별명"));
        std::unique_ptr<NameText> plain(nameText(nothing));
        QVERIFY(!plain->badge());
        QCOMPARE(plain->label()->text(), QStringLiteral("민지"));

        // Twenty repeats cannot fit into two lines at a width of 200, so the second line must end
        // in an ellipsis.
        std::unique_ptr<ElidedLabel> line(statusLine(
            StatusOf{QString(), QStringLiteral("아주 긴 상태 메시지 ").repeated(20), QString()}, {}, 2));
        line->resize(200, 100);
        const QStringList lines = line->shownLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.last().endsWith(QStringLiteral("…")));
        QCOMPARE(idText(QStringLiteral("minji")), QStringLiteral("ID: minji"));
    }

    // A StateError carries a sentence meant for the screen, which is shown as it is. Other
    // exceptions may hold technical text, so a general sentence takes its place.
    void failuresShowTheirScreenText()
    {
        ErrorLine line;
        // The line has not been shown, so isVisible would be false in any case; isHidden tells
        // whether the line hid itself.
        QVERIFY(line.isHidden());
        line.setError(std::make_exception_ptr(quillo::diagnostics::StateError(QStringLiteral("파일이 너무 큽니다"))));
        QCOMPARE(line.text(), QStringLiteral("파일이 너무 큽니다"));
        QVERIFY(!line.isHidden());
        line.setError(std::make_exception_ptr(std::runtime_error("std::bad_alloc at 0x1")));
        QCOMPARE(line.text(), QStringLiteral("문제가 생겼습니다. 잠시 뒤 다시 시도해 주세요"));
        // A null error clears the state and hides the line again.
        line.setError(nullptr);
        QVERIFY(line.isHidden());

        KitWindow w;
        // The text follows from the code NO_CONNECTION; the detail "refused" does not reach the
        // screen.
        Toast *shown = toastError(w.root, std::make_exception_ptr(quillo::service::ServerError(
                                              QStringLiteral("NO_CONNECTION"), {}, QStringLiteral("refused"))));
        QCOMPARE(shown->text(),
                 QStringLiteral("서버에 연결할 수 없습니다. 인터넷 연결을 확인하거나 잠시 뒤 다시 시도해 주세요"));
    }

    void navigationBarChoosesByTap_data()
    {
        QTest::addColumn<Qt::Orientation>("orientation");
        QTest::newRow("bottom bar") << Qt::Horizontal;
        QTest::newRow("rail") << Qt::Vertical;
    }

    // Both layouts run the same steps, since the click position comes from destinationRect and not
    // from fixed numbers.
    void navigationBarChoosesByTap()
    {
        QFETCH(Qt::Orientation, orientation);
        NavigationBar bar(orientation);
        // Each entry is an icon, a label and a badge count. The third has no icon and is the one
        // clicked, so choosing must work without one.
        bar.setDestinations({{Icon::people, QStringLiteral("친구"), 0},
                             {Icon::chatBubble, QStringLiteral("대화방"), 4},
                             {std::nullopt, QStringLiteral("프로필"), 0},
                             {Icon::settings, QStringLiteral("설정"), 0}});
        bar.resize(orientation == Qt::Horizontal ? QSize(400, 72) : QSize(88, 600));
        bar.show();
        QSignalSpy chosen(&bar, &NavigationBar::destinationChosen);
        QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.destinationRect(2).center());
        QCOMPARE(chosen.count(), 1);
        // The signal's first argument is the index of the destination, counted from 0.
        QCOMPARE(chosen.first().first().toInt(), 2);
        QCOMPARE(bar.selected(), 2);
        // The badge at index 1 started at 4, so reading 0 afterwards proves the update.
        bar.setBadge(1, 0);
        QCOMPARE(bar.destinations().at(1).badge, 0);
    }

    void formScrollKeepsItsColumnNarrow()
    {
        FormScroll form(QMargins(24, 16, 24, 16));
        form.column()->addWidget(new QLabel(QStringLiteral("이메일")));
        form.resize(1200, 600);
        form.show();
        // At 1200 pixels there is more room than the column may use, so its width stops at the
        // maximum.
        QTRY_COMPARE(form.columnWidth(), FormScroll::maxWidth);
        form.resize(400, 600);
        // Below the maximum the column takes what the side margins leave: 400 - 24 - 24 = 352.
        QTRY_COMPARE(form.columnWidth(), 400 - 48);
    }

    void layoutHelpers()
    {
        KitWindow w;
        QVERIFY(isWide(w.root));
        // One pixel under 900 is already narrow, while the 1200 wide window counted as wide.
        w.window.resize(899, 800);
        QVERIFY(!isWide(w.root));
        QCOMPARE(characterRadius(100), 22.0);
        QCOMPARE(ChevronBackIcon::shape(20, 19).size(), 6);
        // The third of the six points is the tip of the arrow, on the left edge at half the
        // height: 19 / 2 = 9.5.
        QCOMPARE(ChevronBackIcon::shape(20, 19).at(2), QPointF(0, 9.5));
    }

    // A label given its size through setUnitFont follows the scale while it exists: 20 × 1.3 = 26,
    // and 20 again at 1.0. MyIcon keeps its pixel size.
    void textScaleRescalesOpenViews()
    {
        QLabel label(QStringLiteral("글자"));
        setUnitFont(&label, 20);
        MyIcon my;
        const int myBefore = my.font().pixelSize();
        setTextScale(1.3);
        QCOMPARE(label.font().pixelSize(), 26);
        QCOMPARE(my.font().pixelSize(), myBefore);
        setTextScale(1.0);
        QCOMPARE(label.font().pixelSize(), 20);
    }
};

// Creates the QApplication the widgets need and runs the test slots. The moc include below is
// required because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(KitTest)
#include "KitTest.moc"

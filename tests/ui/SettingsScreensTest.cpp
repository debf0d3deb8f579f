// The settings screens: the list's second lines, the password check before any request, the
// password change against a real server (and working on with the new session), account deletion
// with a wrong and a right password, the inquiry form, the text size, clearing this machine's
// history and logout with or without it.
#include "ScreenUser.h"
#include "Accessible.h"

#include "desktop/Autostart.h"
#include "prefs/AppPrefs.h"
#include "service/ServerError.h"
#include "service/ServerStatus.h"
#include "service/chat/CipherDb.h"
#include "service/chat/HistoryStore.h"
#include "ui/auth/LoginPage.h"
#include "ui/kit/ActionRow.h"
#include "ui/kit/TextField.h"
#include "ui/kit/Theme.h"
#include "ui/kit/TitleBar.h"
#include "ui/dev/DevPage.h"
#include "ui/settings/AccountInfoPage.h"
#include "ui/settings/ChangePasswordPage.h"
#include "ui/settings/DeleteAccountPage.h"
#include "ui/settings/InquiryPage.h"
#include "ui/settings/NotifySettingsPage.h"
#include "ui/kit/SwitchRow.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/TextSizePage.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QStyleOptionButton>
#include <QTemporaryDir>

using namespace quillo;
using namespace quillo::test;
using namespace quillo::ui;

namespace {

// Milliseconds, the upper limit for steps that go through the server or wait for a page. A wait
// ends as soon as its condition holds, so a large value costs time only when something fails.
constexpr int wait = 20000;

// Builds the expected text through the application's own ServerError, from the code alone, so the
// tests compare against the application's wording for a code instead of a copy of it.
QString errorOf(const char *code)
{
    return service::ServerError(QString::fromLatin1(code), {}, {}).message();
}

// Enters text the way an input method commits it, since simulated key presses cannot compose
// Hangul. sendEvent() delivers at once, so the text is there on return. A commit adds to what the
// field holds, which is why later steps replace a value with setText() or setPlainText() instead.
void type(QWidget *input, const QString &text)
{
    input->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(input, &commit);
}

} // namespace

// Runs its slots against one server and one functions client, both set up in initTestCase(), while
// user() signs up a fresh account for each user a test needs. A test then puts a SettingsView in
// the user's window with settingsOf(), goes to a page with open(), acts on it, and checks the
// page, the service and the stored data. AppPrefs is one instance for the whole process and the
// slots run in the order they are declared, so a preference a test leaves changed is what the next
// one starts with.
class SettingsScreensTest : public QObject {
    Q_OBJECT

    ServerProcess _server;
    // Empty until initTestCase() has started the server it talks to.
    std::unique_ptr<FunctionsClient> _functions;
    // Holds HOME, the configuration folder, prefs.ini and the history folders, so the run leaves
    // nothing in the real home folder. It is removed with this object.
    QTemporaryDir _home;
    // How many accounts have been signed up. It is also the number in the newest account's name,
    // so a test that builds an expected ID from it must not create another user in between.
    int _users = 0;

    // Signs up a new account and returns it signed in with its chat service started and its window
    // shown. The first call makes setuser1 with set1@quillo-mail.kr, and with history its folder
    // is history1. Without history the folder is empty, and ScreenUser then sets up neither a
    // secure store nor a history.
    std::unique_ptr<ScreenUser> user(bool withHistory = false)
    {
        // Counted in a statement of its own because the arguments below read the number several
        // times and C++ does not fix the order in which they are evaluated.
        ++_users;
        return std::make_unique<ScreenUser>(
            _server, _functions->signUp(QStringLiteral("setuser%1").arg(_users), QStringLiteral("set%1@quillo-mail.kr").arg(_users)),
            QSize(1200, 800), withHistory ? _home.filePath(QStringLiteral("history%1").arg(_users)) : QString());
    }

    // The messages the user's history file holds under `key`; -1 when the key does not open it.
    static int storedMessages(ScreenUser &u, const QByteArray &key)
    {
        // The count below opens the file a second time, beside the service, so what the store
        // still holds back has to be written first. The pointer is null for a user without a
        // history.
        if (u.chat->historyStore())
            u.chat->historyStore()->flush();
        const QString path = service::HistoryStore::fileFor(u.chat->settings().historyFolder, u.member.userId);
        try {
            service::cipherdb::Database db = service::cipherdb::Database::open(path, key);
            return db.scalar(QStringLiteral("SELECT count(*) FROM messages")).toInt();
        } catch (const service::cipherdb::Failure &) {
            // A Failure from opening or from counting ends here, so -1 stands apart from 0, which
            // means the key fits and the table is empty.
            return -1;
        }
    }

    // A room of `u` with one message from a friend, announced (and so stored).
    void roomWithMessage(ScreenUser &u, service::ChatRoom &room)
    {
        // The friend has no history of their own and lives only as long as this call; the room
        // stays with `u`.
        auto friendOf = user();
        runTask(friendOf->chat->addFriend(u.member.kelId));
        // The request has to reach `u` before it can be accepted. On a timeout this macro returns
        // from this helper only, not from the test, so callers check QTest::currentTestFailed()
        // before they go on.
        QTRY_VERIFY_WITH_TIMEOUT(u.chat->friendState(friendOf->member.userId).has_value(), wait);
        runTask(u.chat->acceptFriend(friendOf->member.userId));
        runTask(friendOf->chat->loadFriends());
        room = runTask(friendOf->chat->openDirect(u.member.userId));
        bool announced = false;
        const auto check = [&](const service::ChatRoom &r) { announced |= r.id() == room.id() && r.messages().size() == 1; };
        QObject::connect(u.chat.get(), &service::ChatService::roomAdded, u.chat.get(), check);
        QObject::connect(u.chat.get(), &service::ChatService::messagesAdded, u.chat.get(), check);
        runTask(friendOf->chat->send(room, QStringLiteral("이 기기에 남는 말")));
        QTRY_VERIFY_WITH_TIMEOUT(announced, wait);
        runTask(friendOf->chat->close());
    }

    // Makes the settings list the body of the home page, the navigator's first page, and waits
    // until it shows. The view works on the user's chat and auth objects, so `u` has to outlive
    // its use.
    SettingsView *settingsOf(ScreenUser &u)
    {
        auto *view = new SettingsView(*u.chat, *u.auth);
        u.home->setBody(view);
        QTest::qWaitFor([view] { return view->isVisible(); }, wait);
        return view;
    }

    // Clicks a row of the list and returns the page it leads to, or null if no page of type P is
    // on top when the time is up. Callers check the result before using it.
    template<typename P>
    P *open(ScreenUser &u, SettingsView *view, const QString &entry)
    {
        // Reset so that what the guard remembers of an earlier press does not carry over into this
        // click.
        resetTapGuard();
        QTest::mouseClick(view->entry(entry), Qt::LeftButton);
        // Waiting for the animation as well as the page matters: clicks aimed at a page still
        // sliding in could miss their target.
        QTest::qWaitFor([&u] { return qobject_cast<P *>(u.root->top()) && !u.root->animating(); }, wait);
        return qobject_cast<P *>(u.root->top());
    }

private slots:
    // Prepares what the tests share, and the order counts: the environment first, then the
    // preferences, then the server and the client that needs it. If the check on the server fails
    // here, Qt Test runs none of the tests.
    void initTestCase()
    {
        // Set before anything works out a path from them; desktopSwitches() later checks that the
        // start-up entry lies below this folder.
        qputenv("HOME", _home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", _home.filePath(QStringLiteral("config")).toUtf8());
        applyTheme(*qApp);
        runTask(prefs::AppPrefs::load(_home.filePath(QStringLiteral("prefs.ini"))));
        // Links the stored text scale to the one the widgets use. listShowsAccountAndTextSize()
        // depends on it when it expects the list's font to grow after a choice.
        QObject::connect(&prefs::AppPrefs::instance(), &prefs::AppPrefs::textScaleChanged, qApp,
                         [](double scale) { setTextScale(scale); });
        QVERIFY2(_server.start(), _server.output().constData());
        _functions = std::make_unique<FunctionsClient>(_server);
    }

    // Each row gives the three switches and a sound name, then the line expected in the list. With
    // both kinds off, the sound does not matter.
    void notificationSummary_data()
    {
        QTest::addColumn<bool>("messages");
        QTest::addColumn<bool>("friends");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("summary");
        QTest::newRow("all off whatever the sound") << false << false << true << "pop" << "꺼짐";
        // With the sound off, the line says so and leaves out the name, though one is set.
        QTest::newRow("messages without sound") << true << false << false << "ding" << "메시지 · 소리 끔";
        QTest::newRow("both with pop") << true << true << true << "pop" << "메시지·친구 요청 · 뽁";
        // A name that is not among the known sounds is shown as 띵동 instead of being left blank.
        QTest::newRow("friends with an unknown sound") << false << true << true << "boom" << "친구 요청 · 띵동";
    }

    // Each write is run to its end before the summary is read. The values of the last row stay in
    // the preferences afterwards.
    void notificationSummary()
    {
        QFETCH(bool, messages);
        QFETCH(bool, friends);
        QFETCH(bool, sound);
        QFETCH(QString, name);
        QFETCH(QString, summary);
        prefs::AppPrefs &prefs = prefs::AppPrefs::instance();
        runTask(prefs.setBool(QStringLiteral("notify_message"), messages));
        runTask(prefs.setBool(QStringLiteral("notify_friend"), friends));
        runTask(prefs.setBool(QStringLiteral("sound"), sound));
        runTask(prefs.setSoundName(name));
        QCOMPARE(notifySummary(), summary);
    }

    // The desktop switches: two preferences, and the start-up entry written and removed at once.
    void desktopSwitches()
    {
        // Needs no signed-in user: the page works on the preferences and the desktop alone.
        NotifySettingsPage page;
        page.resize(420, 900);
        page.show();
        prefs::AppPrefs &prefs = prefs::AppPrefs::instance();
        // Both switches start on. Each is turned off and on again, which proves both directions
        // and leaves the preferences as they were for the tests that follow.
        for (const QString &key : {QStringLiteral("notify_preview"), QStringLiteral("tray_on_close")}) {
            SwitchRow *row = page.switchFor(key);
            QVERIFY(row);
            QVERIFY(row->isChecked());
            row->click();
            // Polled because the preference may be written after the click has returned.
            QTRY_VERIFY(!(key == QLatin1String("notify_preview") ? prefs.notifyPreview() : prefs.trayOnClose()));
            row->click();
            QTRY_VERIFY(key == QLatin1String("notify_preview") ? prefs.notifyPreview() : prefs.trayOnClose());
        }
        SwitchRow *autostart = page.switchFor(QStringLiteral("autostart"));
        QVERIFY(!autostart->isChecked());
        autostart->click();
        QTRY_VERIFY(desktop::Autostart::isEnabled());
#if !defined(Q_OS_WIN) // there the Run key of the test's own Wine prefix
        // The entry has to be a real file, and inside the temporary home, so that the test does
        // not register anything for the account running it.
        QVERIFY(QFile::exists(desktop::Autostart::entryPath()));
        QVERIFY(desktop::Autostart::entryPath().startsWith(_home.path()));
#endif
        QVERIFY(page.switchFor(QStringLiteral("autostart"))->isChecked());
        // Turned off again so that no start-up entry outlives the test, which also matters where
        // the entry is not in the temporary folder.
        page.switchFor(QStringLiteral("autostart"))->click();
        QTRY_VERIFY(!desktop::Autostart::isEnabled());
    }

    // Switches and radio buttons acted on through the accessibility interface apply and store the
    // choice, as a click does; they do not only flip what they report.
    void accessibleActionsApplyTheChoice()
    {
        prefs::AppPrefs &prefs = prefs::AppPrefs::instance();
        NotifySettingsPage notify;
        notify.resize(420, 900);
        notify.show();
        SwitchRow *preview = notify.switchFor(QStringLiteral("notify_preview"));
        // Taken from the preference rather than assumed, so the test works from either position
        // and can return to it.
        const bool before = prefs.notifyPreview();
        QVERIFY(accessibleAct(preview));
        // The preference is checked before the reported state: a switch that merely flipped its
        // own mark would pass the second check but not this one.
        QTRY_COMPARE(prefs.notifyPreview(), !before);
        QCOMPARE(accessibleChecked(preview), !before);
        QVERIFY(accessibleAct(preview));
        QTRY_COMPARE(prefs.notifyPreview(), before);

        TextSizePage size;
        size.resize(420, 900);
        size.show();
        QRadioButton *largest = size.choices().last();
        QVERIFY(accessibleAct(largest));
        QTRY_COMPARE(prefs.textScale(), prefs::textScales().last().scale);
        // The choices exclude each other, so after the action the last one alone may report itself
        // as checked.
        for (QRadioButton *choice : size.choices())
            QCOMPARE(accessibleChecked(choice), choice == size.choices().last());
        // Stored: a new page reads it back.
        TextSizePage again;
        QVERIFY(again.choices().last()->isChecked());
        // Back to the second size, scale 1.0, so that later tests measure fonts from the normal
        // size.
        QVERIFY(accessibleAct(size.choices().at(1)));
        QTRY_COMPARE(prefs.textScale(), prefs::textScales().at(1).scale);
    }

    // The developer page: the switches write their preferences, the state rows follow the service,
    // the server test reports, and the log can be copied line by line and cleared.
    void developerPage()
    {
        auto u = user();
        // Signing in may have logged something already; the heading and the disabled buttons below
        // expect an empty log.
        diagnostics::Diagnostics::reset();
        service::ServerStatus::instance().setBaseUrl(_server.baseUrl().toString(QUrl::StripTrailingSlash));
        prefs::AppPrefs &prefs = prefs::AppPrefs::instance();
        // Both switches are pressed once below, so they must start off for the press to turn them
        // on.
        runTask(prefs.setDevDetail(false));
        runTask(prefs.setDevDebug(false));
        auto *page = new DevPage(*u->chat);
        diagnostics::runDetached(u->root->push(page, false));
        QTRY_VERIFY(page->isVisible());

        QCOMPARE(page->statusValue(QStringLiteral("서버 상태")), QStringLiteral("정상"));
        QTRY_COMPARE_WITH_TIMEOUT(page->statusValue(QStringLiteral("실시간 연결")), QStringLiteral("연결됨"), wait);
        QVERIFY(!page->statusValue(QStringLiteral("서버")).isEmpty());
        QVERIFY(!page->statusValue(QStringLiteral("로그인 만료")).isEmpty());
        QCOMPARE(page->logHeading(), QStringLiteral("최근 오류 목록 (0건)"));
        QVERIFY(!page->shareButton()->isEnabled());
        QVERIFY(!page->clearButton()->isEnabled());

        QVERIFY(accessibleAct(page->detailSwitch()));
        QTRY_VERIFY(prefs.devDetail());
        // The other switch is worked with the mouse, so the page is covered both ways: through
        // accessibility and by click.
        QTest::mouseClick(page->debugSwitch(), Qt::LeftButton);
        QTRY_VERIFY(prefs.devDebug());

        // The server test: a result line under the row.
        QTest::mouseClick(page->serverTest(), Qt::LeftButton);
        // Both parts are needed: the test has to be over, and its line has to report success. Just
        // the beginning of the line is compared.
        QTRY_VERIFY_WITH_TIMEOUT(!page->testing() && page->serverTest()->subtitle().startsWith(QStringLiteral("정상")), wait);

        // One logged error is enough to give the page a row, enable the clear button and appear in
        // the report.
        diagnostics::Diagnostics::instance().error(QStringLiteral("시험"), QStringLiteral("한 줄"));
        QTRY_VERIFY(!page->entryRows().isEmpty());
        QVERIFY(page->clearButton()->isEnabled());
        QVERIFY(page->_report().contains(QStringLiteral("한 줄")));
        // A row copies its line when acted on.
        QWidget *row = page->entryRows().first();
        QVERIFY(accessibleAct(row));
        QTRY_VERIFY(!QGuiApplication::clipboard()->text().isEmpty());

        // Clearing asks first.
        QTest::mouseClick(page->clearButton(), Qt::LeftButton);
        QTRY_VERIFY(Overlay::topOf(page));
        QVERIFY(u->press(QStringLiteral("confirm")));
        QTRY_VERIFY(diagnostics::Diagnostics::instance().entries().isEmpty());
        QTRY_COMPARE(page->logHeading(), QStringLiteral("최근 오류 목록 (0건)"));
        runTask(prefs.setDevDetail(false));
        runTask(prefs.setDevDebug(false));
    }

    // The rule takes 8 to 64 characters with at least one Latin letter and one digit. The long
    // rows sit on either side of the limit: 63 letters and a digit make 64, 64 letters and a digit
    // make 65. The Korean row has 7 syllables and a digit, so its length of 8 is fine and it fails
    // for want of a Latin letter.
    void newPasswordRule_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("good");
        QTest::newRow("8 with letter and digit") << "abcdefg1" << true;
        QTest::newRow("8 letters") << "abcdefgh" << false;
        QTest::newRow("8 digits") << "12345678" << false;
        QTest::newRow("7") << "abcdef1" << false;
        QTest::newRow("64") << QString(63, QLatin1Char('a')) + QLatin1Char('1') << true;
        QTest::newRow("65") << QString(64, QLatin1Char('a')) + QLatin1Char('1') << false;
        QTest::newRow("Korean letters are not Latin") << "가나다라마바사1" << false;
    }

    // An empty result means the password is acceptable. Otherwise the text must match the message
    // for the server's BAD_PASSWORD, so the user reads the same words whichever side refuses.
    void newPasswordRule()
    {
        QFETCH(QString, password);
        QFETCH(bool, good);
        QCOMPARE(!newPasswordProblem(password).has_value(), good);
        if (!good)
            QCOMPARE(*newPasswordProblem(password), errorOf("BAD_PASSWORD"));
    }

    void listShowsAccountAndTextSize()
    {
        auto u = user();
        SettingsView *view = settingsOf(*u);
        QCOMPARE(view->entry(QStringLiteral("내 계정 정보"))->subtitle(), QStringLiteral("ID: setuser%1").arg(_users));
        QCOMPARE(view->entry(QStringLiteral("차단한 사용자"))->subtitle(), QString());
        QVERIFY(view->entry(QStringLiteral("개발자 환경")));
        // Screen readers announce a row by this name; the row's title is printed on failure to
        // tell which one lacks it.
        for (ActionRow *row : view->findChildren<ActionRow *>())
            QVERIFY2(!row->accessibleName().isEmpty(), qPrintable(row->title()));

        auto *info = open<AccountInfoPage>(*u, view, QStringLiteral("내 계정 정보"));
        QVERIFY(info);
        QTRY_VERIFY_WITH_TIMEOUT(info->loaded(), wait);
        // A row of the page is found by its label as object name, and its text by the child named
        // "value".
        QCOMPARE(info->findChild<QWidget *>(QStringLiteral("사용자ID"))->findChild<QLabel *>(QStringLiteral("value"))->text(),
                 QStringLiteral("setuser%1").arg(_users));
        QCOMPARE(info->findChild<QWidget *>(QStringLiteral("국가"))->findChild<QLabel *>(QStringLiteral("value"))->text(),
                 countryName(QStringLiteral("KR")));
        // The next row can be clicked only when the list is back and at rest, hence the two waits.
        u->root->pop();
        QTRY_COMPARE(u->root->depth(), 1);
        QTRY_VERIFY(!u->root->animating());

        // The text size applies at once, here and in the list.
        auto *size = open<TextSizePage>(*u, view, QStringLiteral("글자 크기"));
        QVERIFY(size);
        const int before = view->entry(QStringLiteral("로그아웃"))->font().pixelSize();
        // Clicked near the left edge, on the mark: a radio button reacts on its mark and text, and
        // in a wide one the middle may lie outside both.
        QTest::mouseClick(size->choices().last(), Qt::LeftButton, {}, QPoint(12, size->choices().last()->height() / 2));
        QTRY_COMPARE(prefs::AppPrefs::instance().textScale(), 1.3);
        QTRY_COMPARE(view->entry(QStringLiteral("글자 크기"))->subtitle(), QStringLiteral("아주 크게"));
        QTRY_VERIFY(view->entry(QStringLiteral("로그아웃"))->font().pixelSize() > before);
        QVERIFY(size->choices().last()->isChecked());
        // Changed behind the page's back this time: the open page has to follow the preference. It
        // also restores the normal size for the tests after this one.
        runTask(prefs::AppPrefs::instance().setTextScale(1.0));
        QTRY_VERIFY(size->choices().at(1)->isChecked());
    }

    void passwordChangeKeepsTheUserWorking()
    {
        auto u = user();
        SettingsView *view = settingsOf(*u);
        auto *page = open<ChangePasswordPage>(*u, view, QStringLiteral("비밀번호 바꾸기"));
        QVERIFY(page);
        const QString old = u->member.password;

        // Checked here before anything is sent.
        QTest::mouseClick(page->submit(), Qt::LeftButton);
        // Compared without waiting, here and in the next two refusals, because the page's own
        // checks answer within the click.
        QCOMPARE(page->errorText(), QStringLiteral("지금 비밀번호를 입력해 주세요"));
        // This wrong password stays in the field through the local checks, which cannot tell,
        // until the server refuses it below.
        type(page->current()->input(), QStringLiteral("wrong0pass"));
        type(page->password()->input(), QStringLiteral("newpassword"));
        QTest::mouseClick(page->submit(), Qt::LeftButton);
        QCOMPARE(page->errorText(), errorOf("BAD_PASSWORD"));
        // Now the password fits the rule, and the last digit of the repetition is the one thing
        // left to object to.
        page->password()->setText(QStringLiteral("newpass12"));
        type(page->again()->input(), QStringLiteral("newpass13"));
        QTest::mouseClick(page->submit(), Qt::LeftButton);
        QCOMPARE(page->errorText(), QStringLiteral("새 비밀번호 확인이 맞지 않습니다"));

        // The server's refusals under the form.
        page->again()->setText(QStringLiteral("newpass12"));
        QTest::mouseClick(page->submit(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->errorText(), errorOf("WRONG_PASSWORD"), wait);
        // A refusal has to release the form, or the next attempt could not be sent.
        QVERIFY(!page->busy());
        // The right password in all three fields passes the checks made here, so it takes the
        // server to notice that nothing would change.
        page->current()->setText(old);
        page->password()->setText(old);
        page->again()->setText(old);
        QTest::keyClick(page->again()->input(), Qt::Key_Return); // Enter submits
        QTRY_COMPARE_WITH_TIMEOUT(page->errorText(), errorOf("SAME_PASSWORD"), wait);

        page->password()->setText(QStringLiteral("newpass12"));
        page->again()->setText(QStringLiteral("newpass12"));
        QTest::mouseClick(page->submit(), Qt::LeftButton);
        // Read straight after the click, before the event loop can deliver the answer and close
        // the page.
        QCOMPARE(page->submit()->text(), QStringLiteral("바꾸는 중…"));
        QTRY_COMPARE_WITH_TIMEOUT(u->root->depth(), 1, wait);
        QCOMPARE(u->toastText(), QStringLiteral("비밀번호를 바꿨습니다. 다른 기기에서는 다시 로그인해야 합니다"));

        // The new session is stored and the service carries on with it.
        const std::optional<service::Session> stored = runTask(u->auth->restore());
        QVERIFY(stored.has_value());
        service::ProfileChange change;
        change.status = QStringLiteral("비밀번호 바꾼 뒤");
        QCOMPARE(runTask(u->chat->updateProfile(change)).status, QStringLiteral("비밀번호 바꾼 뒤"));
        QVERIFY(u->chat->isConnected());
        // Only the new password signs in.
        QVERIFY(_functions->loginById(u->member.kelId, old).status != 200);
        QCOMPARE(_functions->loginById(u->member.kelId, QStringLiteral("newpass12")).status, 200);
    }

    void inquiryNeedsFiveCharactersAndIsSent()
    {
        auto u = user();
        SettingsView *view = settingsOf(*u);
        auto *page = open<InquiryPage>(*u, view, QStringLiteral("문의하기"));
        QVERIFY(page);
        // Spaces around the text do not count: the input is 10 characters long, but 4 remain once
        // trimmed, one short of the minimum.
        type(page->input(), QStringLiteral("  네 글자    "));
        QVERIFY(!page->sendAction()->isEnabled());
        // A control character passes the length check here; the server refuses it.
        page->input()->setPlainText(QStringLiteral("앱이 멈춥니다 \u0007 종이 울려요"));
        QVERIFY(page->sendAction()->isEnabled());
        QTest::mouseClick(page->sendAction(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->errorText(), errorOf("BAD_INQUIRY"), wait);
        page->input()->setPlainText(QStringLiteral("사진을 보내면 가끔 멈춥니다.\n확인 부탁드립니다."));
        QTest::mouseClick(page->sendAction(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(u->root->depth(), 1, wait);
        QCOMPARE(u->toastText(), QStringLiteral("문의를 보냈습니다. 확인 후 답변드리겠습니다"));
    }

    // Check boxes (the deletion's confirmation, a dialog's choice) stand out on the dark page:
    // a muted frame when clear, gold when ticked.
    void checkBoxesShowOnTheDarkPage()
    {
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        auto *box = new QCheckBox(QStringLiteral("위 내용을 확인했습니다"), &page);
        box->setFocusPolicy(Qt::NoFocus); // a focused box is framed in gold too
        column->addWidget(box);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Draws the box's mark into an image and looks for a single pixel close to the wanted
        // colour. The differences of red, green and blue are added and must stay below 30: 9 off
        // in each gives 27 and matches, 10 off gives 30 and does not. The tolerance allows for
        // smoothed edges.
        const auto indicatorHolds = [box](const QColor &wanted) {
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            const QImage image = box->grab(indicator).toImage();
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    if (qAbs(pixel.red() - wanted.red()) + qAbs(pixel.green() - wanted.green())
                            + qAbs(pixel.blue() - wanted.blue()) < 30)
                        return true;
                }
            }
            return false;
        };
        QVERIFY(indicatorHolds(theme::muted));
        box->setChecked(true);
        QVERIFY(indicatorHolds(theme::gold));
    }

    void accountDeletion()
    {
        auto u = user();
        auto friendOf = user();
        runTask(u->chat->addFriend(friendOf->member.kelId));
        QTRY_VERIFY_WITH_TIMEOUT(friendOf->chat->friendState(u->member.userId).has_value(), wait);
        runTask(friendOf->chat->acceptFriend(u->member.userId));
        service::ChatRoom room = runTask(u->chat->openDirect(friendOf->member.userId));
        runTask(u->chat->send(room, QStringLiteral("안녕, 곧 떠나")));
        // The room is fetched anew on each poll, since it may be missing at first or not yet list
        // both members. Two members here give the count checked after the deletion its meaning.
        service::ChatRoom theirs;
        QTRY_VERIFY_WITH_TIMEOUT(!(theirs = friendOf->chat->room(room.id())).isNull() && theirs.memberCount() == 2, wait);

        SettingsView *view = settingsOf(*u);
        auto *page = open<DeleteAccountPage>(*u, view, QStringLiteral("회원 탈퇴"));
        QVERIFY(page);
        // The button needs both the ticked confirmation and a password, so it is checked after
        // each step. That the password is wrong does not matter yet; the server decides that.
        QVERIFY(!page->submit()->isEnabled());
        QTest::mouseClick(page->understood(), Qt::LeftButton, {}, QPoint(10, page->understood()->height() / 2));
        QVERIFY(!page->submit()->isEnabled());
        type(page->password()->input(), QStringLiteral("wrong0pass"));
        QVERIFY(page->submit()->isEnabled());

        // Cancelling the last question changes nothing.
        QTest::mouseClick(page->submit(), Qt::LeftButton);
        QTRY_VERIFY(Overlay::topOf(page));
        QVERIFY(u->press(QStringLiteral("cancel")));
        QTRY_VERIFY(!Overlay::topOf(page));
        QCOMPARE(page->submit()->text(), QStringLiteral("탈퇴하기"));

        // A wrong password keeps everything, and the connection stays up.
        QTest::mouseClick(page->submit(), Qt::LeftButton);
        QTRY_VERIFY(Overlay::topOf(page));
        QVERIFY(u->press(QStringLiteral("confirm")));
        QTRY_COMPARE_WITH_TIMEOUT(page->errorText(), errorOf("WRONG_PASSWORD"), wait);
        // Polled, so a connection that drops and comes back during the refused attempt is accepted
        // too.
        QTRY_VERIFY_WITH_TIMEOUT(u->chat->isConnected(), wait);
        QVERIFY(runTask(u->auth->restore()).has_value());

        page->password()->setText(u->member.password);
        QTest::mouseClick(page->submit(), Qt::LeftButton);
        QTRY_VERIFY(Overlay::topOf(page));
        QVERIFY(u->press(QStringLiteral("confirm")));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<LoginPage *>(u->root->top()), wait);
        // The login page has to replace the whole stack, so that there is no way back to the
        // deleted account's screens.
        QCOMPARE(u->root->depth(), 1);
        QCOMPARE(u->toastText(), QStringLiteral("탈퇴했습니다. 그동안 이용해 주셔서 고맙습니다"));
        QVERIFY(!runTask(u->auth->restore()).has_value());
        // The friend sees the member leave their room.
        runTask(friendOf->chat->syncRooms());
        // Either outcome counts: the friend's list no longer has the room, or the room remains
        // with fewer than two members.
        QTRY_VERIFY_WITH_TIMEOUT(friendOf->chat->room(room.id()).isNull()
                                     || friendOf->chat->room(room.id()).memberCount() < 2,
                                 wait);
        QVERIFY(_functions->loginById(u->member.kelId, u->member.password).status != 200);
    }

    // Logout asks whether this machine's history goes too: kept, the next sign-in reads it; cleared,
    // the file and its key are gone.
    void logoutReturnsToLogin_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::newRow("history kept") << false;
        QTest::newRow("history cleared") << true;
    }

    // Starts from one stored message, logs out through the dialog, then looks at the file, the key
    // and the stored session directly.
    void logoutReturnsToLogin()
    {
        QFETCH(bool, clear);
        auto u = user(true);
        service::ChatRoom room;
        roomWithMessage(*u, room);
        if (QTest::currentTestFailed())
            return;
        // Taken before logout, because clearing removes the key from the store and the file could
        // not be checked with it afterwards.
        const QByteArray key = runTask(u->auth->historyKey(u->member.userId)).value_or(QByteArray());
        QCOMPARE(storedMessages(*u, key), 1);
        const QString path = service::HistoryStore::fileFor(u->chat->settings().historyFolder, u->member.userId);
        SettingsView *view = settingsOf(*u);
        resetTapGuard();
        QTest::mouseClick(view->entry(QStringLiteral("로그아웃")), Qt::LeftButton);
        QTRY_VERIFY(Overlay::topOf(view));
        auto *choice = Overlay::topOf(view)->findChild<QCheckBox *>(QStringLiteral("choice"));
        QVERIFY(choice);
        QCOMPARE(choice->text(), QStringLiteral("이 기기의 대화 기록도 지우기"));
        // Keeping the history is the default; losing it takes a deliberate tick.
        QVERIFY(!choice->isChecked());
        if (clear)
            QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(8, choice->height() / 2));
        QVERIFY(u->press(QStringLiteral("confirm")));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<LoginPage *>(u->root->top()), wait);
        QVERIFY(u->chat->isClosed());
        QVERIFY(!runTask(u->auth->restore()).has_value());
        QCOMPARE(QFileInfo::exists(path), !clear);
        // Read straight from the secure store, because historyKey() provides a key for a user who
        // has none and so could not show that it is gone.
        QCOMPARE(runTask(u->secrets->read(QStringLiteral("history_key.") + u->member.userId)).has_value(), !clear);
        // The key from before the logout must still open the file, with the message in it.
        if (!clear)
            QCOMPARE(storedMessages(*u, key), 1);
    }

    // "이 기기의 대화 기록 지우기": asked first; then the stored messages and drafts go, and the
    // new store is under a new key (the old one opens nothing).
    void clearThisMachinesHistory()
    {
        auto u = user(true);
        service::ChatRoom room;
        roomWithMessage(*u, room);
        if (QTest::currentTestFailed())
            return;
        // Drafts are cleared along with the messages, so one is needed to see it survive the
        // cancel and go with the confirm.
        u->chat->setDraft(room.id(), QStringLiteral("보내지 않은 글"));
        const QByteArray key = runTask(u->auth->historyKey(u->member.userId)).value_or(QByteArray());
        QCOMPARE(storedMessages(*u, key), 1);
        SettingsView *view = settingsOf(*u);
        ActionRow *entry = view->entry(QStringLiteral("이 기기의 대화 기록 지우기"));
        QVERIFY(entry);
        QCOMPARE(entry->subtitle(), QStringLiteral("이 기기에 암호화해 저장한 대화와 임시 저장 글"));

        resetTapGuard();
        QTest::mouseClick(entry, Qt::LeftButton);
        QTRY_VERIFY(Overlay::topOf(view));
        QVERIFY(u->press(QStringLiteral("cancel")));
        QTRY_VERIFY(!Overlay::topOf(view));
        QCOMPARE(storedMessages(*u, key), 1);
        QCOMPARE(u->chat->draft(room.id()), QStringLiteral("보내지 않은 글"));

        resetTapGuard();
        QTest::mouseClick(entry, Qt::LeftButton);
        QTRY_VERIFY(Overlay::topOf(view));
        QVERIFY(u->press(QStringLiteral("confirm")));
        // The toast marks the end of the clearing; the key and the file are looked at only after
        // it.
        QTRY_COMPARE_WITH_TIMEOUT(u->toastText(), QStringLiteral("이 기기의 대화 기록을 지웠습니다"), wait);
        const QByteArray renewed = runTask(u->auth->historyKey(u->member.userId)).value_or(QByteArray());
        QVERIFY(!renewed.isEmpty() && renewed != key);
        // 0 means the new key opens a store that is empty, and -1 below that the old key no longer
        // opens it. A file that was emptied but kept its key would fail the second check.
        QCOMPARE(storedMessages(*u, renewed), 0);
        QCOMPARE(storedMessages(*u, key), -1);
        QVERIFY(u->chat->draft(room.id()).isEmpty());
        // The conversation itself is the service's: still on screen.
        QCOMPARE(u->chat->room(room.id()).messages().size(), 1);
    }

    // A user made without a history folder has no store at all. The row stays in the list and its
    // second line gives the reason.
    void withoutSecureStoreNothingIsKept()
    {
        auto u = user();
        QVERIFY(!u->chat->historyStore());
        SettingsView *view = settingsOf(*u);
        QCOMPARE(view->entry(QStringLiteral("이 기기의 대화 기록 지우기"))->subtitle(),
                 QStringLiteral("보안 저장소가 없어 이 기기에는 저장하지 않습니다"));
    }
};

// Supplies main() with the application object the widgets need. The include after it brings in the
// generated code for Q_OBJECT, needed here because the class is declared in a source file and not
// in a header.
QTEST_MAIN(SettingsScreensTest)
#include "SettingsScreensTest.moc"

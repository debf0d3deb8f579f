// The sign-in screens driven as a person does (clicks, keys, input-method events) against a real
// quillo-server: login, find ID, the four-step sign-up, password reset and their rules.

#include "AuthFixture.h"
#include "KitFixture.h"
#include "Accessible.h"

#include "service/AppAuth.h"
#include "service/NakamaClient.h"
#include "service/ServerError.h"
#include "service/SecureStore.h"
#include "service/chat/ChatService.h"
#include "ui/auth/BirthPicker.h"
#include "ui/auth/EmailCodeBox.h"
#include "ui/auth/FindIdPage.h"
#include "ui/auth/FormParts.h"
#include "ui/auth/LegalPage.h"
#include "ui/auth/LoginPage.h"
#include "ui/auth/ResetPasswordPage.h"
#include "ui/auth/SignupPage.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/Toast.h"
#include "ui/kit/TitleBar.h"
#include "ui/kit/Views.h"
#include "prefs/AppPrefs.h"
#include "ui/home/HomePage.h"
#include "ui/start/EnterHome.h"
#include "service/chat/ChatService.h"

#include <QTemporaryDir>
#include <QCheckBox>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QWheelEvent>

using namespace quillo;
using namespace quillo::ui;
using namespace quillo::test;
using service::AppAuth;

namespace {

// The whole text a refused login shows. It doesn't say which of the two fields was wrong, and it
// is compared in full, so a change of wording on the login page has to be made here too.
const QString kWrong = QStringLiteral("아이디(이메일) 또는 비밀번호가 맞지 않습니다");

// Composition in progress: `preedit` shown under the cursor, nothing committed.
void compose(QWidget *target, const QString &preedit)
{
    // The text goes in as preedit and the commit string stays empty, so the target's text() does
    // not change. This is how a syllable looks while it is still being built.
    QInputMethodEvent event(preedit, {});
    QApplication::sendEvent(target, &event);
}

// The event carries no preedit, so committing also ends a composition in progress: compose "구" and
// then commit "구" leaves a single "구" in the field.
void commit(QWidget *target, const QString &text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(target, &event);
}

} // namespace

// Every test shares one server process, one AppAuth and one account, while each gets its own
// window and an empty diagnostic log. Tests that would spoil the shared account, by locking it or
// changing its password, make their own. Tests that sign in also sign out, so the next one starts
// without a stored session. The outbox is never emptied, so mails are counted against a number
// taken beforehand.
class TestAuthScreens : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests, and the order matters: the server must be up before its address
    // and key can be published, and both must be published before AppAuth is opened, which in turn
    // is needed to make the shared account.
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, so the server's own output is
        // given as the reason.
        QVERIFY2(_server.start(), _server.output().constData());
        useServer(_server);
        // The memory store is put in place before the first get(), so sessions saved by these
        // tests live only in this process.
        AppAuth::resetInstance(std::make_shared<service::MemoryStore>());
        _auth = runTask(AppAuth::get());
        QuilloAppLook();
        // The home screen that a sign-in ends on reads the preferences.
        QVERIFY(_prefsDir.isValid());
        // The preferences file lies in a temporary directory, which keeps the run away from the
        // preferences of whoever starts it.
        runTask(prefs::AppPrefs::load(_prefsDir.filePath(QStringLiteral("prefs.ini"))));
        // With a suffix of 123456 this gives the ID "login_123456", the address
        // "login123456@quillo-mail.kr" and the password "pass123456". The random suffix keeps
        // accounts of different tests apart on the one server.
        _account = makeAccount(_server, _auth->auth(), QStringLiteral("login"));
    }

    // Runs before each test and before each data row. Emptying the log is what lets a test compare
    // entriesAt() with an absolute number such as 0 or 1.
    void init()
    {
        diagnostics::Diagnostics::reset();
        // Debug entries are switched on after the reset, on the instance the test will use, so
        // that logText() has more to show when a test fails.
        diagnostics::Diagnostics::instance().setDebugEnabled(true);
        resetTapGuard();
        _window = std::make_unique<KitWindow>();
    }

    // The window goes first, with the pages in it. The zero-length wait then gives the event loop
    // one pass, so posted events and deferred deletions run here and not in the middle of the next
    // test.
    void cleanup()
    {
        _window.reset();
        QTest::qWait(0);
    }

    // A device signing in twice in one second gets two sessions: a guest session that signed up
    // is refused a second sign-up, and must not be mistaken for the next one.
    void guestSessionsOfOneDeviceDiffer()
    {
        // Talks to the server directly, past AppAuth, so that both sessions are at hand and
        // nothing is stored.
        service::NakamaClient client(service::ServerStatus::instance().baseUrl(), _server.serverKey());
        const QString device = service::makeDeviceId();
        const service::Session first = runTask(client.authenticateDevice(device, true, 10000));
        const service::Session second = runTask(client.authenticateDevice(device, true, 10000));
        // Equal user IDs show that both calls reached the same device account; only then does the
        // difference in tokens say something about sessions and not about users.
        QCOMPARE(second.userId, first.userId);
        QVERIFY(second.token != first.token);
    }

    // --- Login ------------------------------------------------------------------------------

    void loginIgnoresIncompleteForms_data()
    {
        // Each row leaves at least one half of the form missing. "   " is there because an ID of
        // blanks alone must count as empty, even with a usable password beside it.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        QTest::newRow("both empty") << "" << "";
        QTest::newRow("blank id") << "   " << "secret12";
        QTest::newRow("empty password") << "someone" << "";
    }
    void loginIgnoresIncompleteForms()
    {
        QFETCH(QString, id);
        QFETCH(QString, password);
        // The page is opened with a message of its own, so the test can tell "nothing happened"
        // from "the error line was cleared".
        auto *page = showLogin(QStringLiteral("자동 로그인이 끊겼습니다"));
        typeInto(page->idField()->edit(), id);
        typeInto(page->passwordField()->edit(), password);
        click(page->loginButton());
        // Read straight after the click, with no waiting: a real attempt turns busy() on before
        // the click returns, as the successful login below checks.
        QVERIFY(!page->busy());
        // Nothing sent, and the message it opened with stays until a real attempt.
        QCOMPARE(page->errorLine()->text(), QStringLiteral("자동 로그인이 끊겼습니다"));
        QCOMPARE(entriesAt(QStringLiteral("로그인")), 0);
    }

    void loginByUserIdAndByEmail_data()
    {
        QTest::addColumn<bool>("byMail");
        QTest::newRow("user ID, upper case and blanks") << false;
        QTest::newRow("e-mail") << true;
    }
    void loginByUserIdAndByEmail()
    {
        QFETCH(bool, byMail);
        auto *page = showLogin();
        // For an account "login_123456" the ID row types "  LOGIN_123456 ", so both the blanks and
        // the capitals have to be dropped somewhere on the way for the login to succeed.
        const QString id = byMail ? _account.email : QStringLiteral("  ") + _account.kelId.toUpper() + QStringLiteral(" ");
        typeInto(page->idField()->edit(), id);
        typeInto(page->passwordField()->edit(), _account.password);
        // Return in the password field has to submit just as the button does. The checks that
        // follow run before the event loop turns again, so they see the page while its request is
        // still under way.
        QTest::keyClick(page->passwordField()->edit(), Qt::Key_Return);
        QVERIFY(page->busy());
        QCOMPARE(page->loginButton()->text(), QStringLiteral("로그인 중…"));
        QVERIFY(!page->loginButton()->isEnabled());
        HomePage *home = waitForHome();
        QVERIFY2(home, logText().constData());
        // The signed-in user carries the lower-case ID, whichever form was typed.
        QCOMPARE(home->chat().me().username, _account.kelId);
        // Home is the only screen: nothing to go back to.
        QCOMPARE(_window->root->depth(), 1);
        // The session is stored for the next start.
        QVERIFY(runTask(_auth->restore()).has_value());
        // Signing out brings the login page back and empties the store. The second restore()
        // proves that, and it also means later tests do not inherit this session.
        runTask(signOut(home, &home->chat(), _auth));
        QTRY_VERIFY(qobject_cast<LoginPage *>(_window->root->top()));
        QVERIFY(!runTask(_auth->restore()).has_value());
    }

    // The double click is followed by a third click while the first request is still running. All
    // of them together may lead to one attempt only.
    void wrongPasswordDoubleClickSendsOneRequest()
    {
        auto *page = showLogin();
        typeInto(page->idField()->edit(), _account.kelId);
        typeInto(page->passwordField()->edit(), QStringLiteral("wrong-pass1"));
        doubleClick(page->loginButton());
        click(page->loginButton());
        // The answer comes from the server, so the end of the attempt is awaited with a generous
        // limit before the message is read.
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 20000);
        QCOMPARE(page->errorLine()->text(), kWrong);
        // A refused attempt leaves one entry under this name, so a second request slipping through
        // would make it 2. The log was emptied in init(), so the number belongs to this test
        // alone.
        QCOMPARE(entriesAt(QStringLiteral("로그인")), 1);
        QCOMPARE(page->loginButton()->text(), QStringLiteral("로그인"));
    }

    void lockOutShowsRemainingTime()
    {
        // A separate account, because a lock on the shared one would turn away the logins of other
        // tests.
        const Account locked = makeAccount(_server, _auth->auth(), QStringLiteral("lock"));
        auto *page = showLogin();
        typeInto(page->idField()->edit(), locked.email);
        QString shown;
        // The loop ends as soon as the message speaks of waiting, so the server's exact limit is
        // not fixed here, only that it is reached within seven wrong passwords. If it is not, the
        // pattern check after the loop fails and prints the last message.
        for (int attempt = 0; attempt < 7 && !shown.contains(QStringLiteral("뒤에 다시 시도하세요")); ++attempt) {
            typeInto(page->passwordField()->edit(), QStringLiteral("wrong-pass1"));
            click(page->loginButton());
            QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 20000);
            shown = page->errorLine()->text();
        }
        // The message must end in a number with minutes or seconds, as in "5분 뒤에 다시 시도하세요". The
        // number itself is left open, since it depends on the server's clock.
        QVERIFY2(QRegularExpression(QStringLiteral("\\d+(분|초) 뒤에 다시 시도하세요$")).match(shown).hasMatch(),
                 qPrintable(shown));
        // Even the right password waits.
        typeInto(page->passwordField()->edit(), locked.password);
        // Now the password is correct, so the unchanged message can only come from the lock, and
        // the page must not have moved on to home.
        click(page->loginButton());
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 20000);
        QCOMPARE(page->errorLine()->text(), shown);
        QVERIFY(qobject_cast<LoginPage *>(_window->root->top()));
    }

    // --- Find ID ----------------------------------------------------------------------------

    void findIdRefusesAddressesWithoutAt_data()
    {
        // None of the rows contains "@". The blank row and the Hangul row also cover input that is
        // not empty and yet nothing like an address.
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "   ";
        QTest::newRow("no at") << "kim.quillo-mail.kr";
        QTest::newRow("hangul") << "김철수";
    }
    void findIdRefusesAddressesWithoutAt()
    {
        QFETCH(QString, address);
        auto *page = new FindIdPage(_auth);
        push(page);
        // Mails of earlier tests are still in the outbox, so only the difference from this count
        // tells whether one went out.
        const int before = int(mails(_server).size());
        typeInto(page->emailField()->edit(), address);
        click(page->sendButton());
        // The error is expected without any wait, which means the page itself refuses the address
        // before a request is made.
        QCOMPARE(page->errorLine()->text(), QStringLiteral("이메일 주소 형식이 맞지 않습니다"));
        QVERIFY(!page->busy());
        QCOMPARE(int(mails(_server).size()), before);
        QVERIFY(!page->sentPanel()->isVisible());
    }

    void findIdMailsTheUserIdOnce()
    {
        // Covers the trimming of the address, the guard against a double click and the change of
        // the page once the mail is out.
        auto *page = new FindIdPage(_auth);
        push(page);
        const int before = int(mails(_server).size());
        QCOMPARE(page->sendButton()->text(), QStringLiteral("아이디 받기"));
        // The address is typed with a blank on either side, and sentText() below must show it
        // without them.
        typeInto(page->emailField()->edit(), QStringLiteral(" ") + _account.email + QStringLiteral(" "));
        doubleClick(page->sendButton());
        QTRY_VERIFY2_WITH_TIMEOUT(page->sentFor().has_value(), qPrintable(page->errorLine()->text()), 20000);
        QTRY_VERIFY(!page->busy());
        // The count is compared after busy() has ended, so a second mail from the double click
        // would show up as before + 2.
        QCOMPARE(int(mails(_server).size()), before + 1);
        QVERIFY(newestMail(_server).contains(_account.kelId));
        QVERIFY(page->sentPanel()->isVisible());
        // The sentence is conditional, "if this address is signed up", so the page does not reveal
        // whether an account exists.
        QCOMPARE(page->sentText(), _account.email + QStringLiteral(" 로 가입되어 있으면\n사용자ID를 메일로 보냈습니다"));
        // The button read "아이디 받기" at the start. The new label tells the user that pressing it
        // again sends another mail.
        QCOMPARE(page->sendButton()->text(), QStringLiteral("다시 보내기"));
    }

    void compositionAndEnterSubmitTheCommittedText()
    {
        auto *page = new FindIdPage(_auth);
        push(page);
        QLineEdit *edit = page->emailField()->edit();
        // The full address is committed first, so whatever the unfinished syllable adds would show
        // up as a difference from it.
        typeInto(edit, _account.email);
        // A syllable still being composed when Enter is pressed is not part of the address.
        compose(edit, QStringLiteral("한"));
        QTest::keyClick(edit, Qt::Key_Return);
        // Waits for either outcome. If the address were refused, the comparison below would put
        // the error text on its left side and so print the reason, where a plain wait for success
        // would merely time out.
        QTRY_VERIFY_WITH_TIMEOUT(page->sentFor().has_value() || !page->errorLine()->text().isEmpty(), 20000);
        QTRY_VERIFY(!page->busy());
        QCOMPARE(page->sentFor().value_or(page->errorLine()->text()), _account.email);

        // A committed syllable is.
        auto *login = showLogin();
        QLineEdit *id = login->idField()->edit();
        id->setFocus();
        commit(id, QStringLiteral("김"));
        compose(id, QStringLiteral("ㅊ"));
        // "김" has been committed while "ㅊ" is still being composed, so fieldValue() must return
        // the first and leave out the second.
        QCOMPARE(fieldValue(id), QStringLiteral("김"));
    }

    // --- Sign-up ----------------------------------------------------------------------------

    void accountStepRules_data()
    {
        // Each failing row breaks one rule and satisfies those checked before it, so the expected
        // message can have one cause only. An empty error means the step is passed.
        QTest::addColumn<bool>("check");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("error");
        const QString bad = QStringLiteral("비밀번호는 영문과 숫자를 섞어 8~64자로 정해 주세요");
        QTest::newRow("ID not checked") << false << "abcd1234" << "abcd1234" << "사용자ID 중복 확인을 눌러 주세요";
        QTest::newRow("letters only") << true << "abcdefgh" << "abcdefgh" << bad;
        QTest::newRow("digits only") << true << "12345678" << "12345678" << bad;
        QTest::newRow("seven") << true << "abc1234" << "abc1234" << bad;
        // 63 letters and 2 digits make 65 characters, one too many. The last row has 62 and 2,
        // which is 64 and still allowed. "abc1234" and "abcd1234" mark the lower limit in the same
        // way, with 7 and 8.
        QTest::newRow("65") << true << QString(63, 'a') + "12" << QString(63, 'a') + "12" << bad;
        // Eight syllables and two digits give 10 characters, so length and digits are fine. It
        // fails because Hangul does not count as the Latin letters the rule asks for.
        QTest::newRow("hangul and digits") << true << "비밀번호비밀번호12" << "비밀번호비밀번호12" << bad;
        QTest::newRow("confirmation differs") << true << "abcd1234" << "abcd1235" << "비밀번호 확인이 맞지 않습니다";
        QTest::newRow("eight mixed pass") << true << "abcd1234" << "abcd1234" << "";
        QTest::newRow("64 mixed pass") << true << QString(62, 'a') + "12" << QString(62, 'a') + "12" << "";
    }
    void accountStepRules()
    {
        QFETCH(bool, check);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, error);
        auto *page = new SignupPage(_auth);
        push(page);
        // The new suffix gives each row a free ID. Blanks and the capital R are typed on purpose:
        // "  Rule_123456 " has to be checked as "rule_123456".
        typeInto(page->idField()->edit(), QStringLiteral("  Rule_") + uniqueSuffix() + QStringLiteral(" "));
        if (check) {
            click(page->checkIdButton());
            QTRY_VERIFY_WITH_TIMEOUT(page->checkedId().has_value(), 20000);
            // The ID that was checked must equal what kelId() reads from the field now, so the two
            // have to be normalised alike.
            QCOMPARE(*page->checkedId(), page->kelId());
            QCOMPARE(page->idField()->hint(), QStringLiteral("사용할 수 있는 ID입니다"));
            QVERIFY(!page->checkIdButton()->isEnabled());
        }
        typeInto(page->passwordField()->edit(), password);
        typeInto(page->confirmField()->edit(), confirm);
        // Return in the last field stands for the "next" button. The result is read at once
        // because these rules are checked in the page, without the server.
        QTest::keyClick(page->confirmField()->edit(), Qt::Key_Return);
        QCOMPARE(page->pageError(), error);
        // Steps count from zero, so 1 is the e-mail step and 0 means the wizard stayed where it
        // was.
        QCOMPARE(page->step(), error.isEmpty() ? 1 : 0);
    }

    void editingACheckedIdAsksForANewCheck()
    {
        auto *page = new SignupPage(_auth);
        push(page);
        // The capital E is there to be looked for: the checked ID must not contain it, which shows
        // that the lower-case form is what gets checked.
        typeInto(page->idField()->edit(), QStringLiteral("Edit_") + uniqueSuffix());
        click(page->checkIdButton());
        QTRY_VERIFY_WITH_TIMEOUT(page->checkedId().has_value(), 20000);
        QVERIFY(!page->checkedId()->contains(QLatin1Char('E')));
        // One more key is enough to make the earlier answer worthless, since the server confirmed
        // a different ID. The hint goes back to the rules and the button can be pressed again.
        QTest::keyClicks(page->idField()->edit(), QStringLiteral("x"));
        QCOMPARE(page->idField()->hint(), QStringLiteral("영문 소문자·숫자·_ 4~20자, 로그인과 친구 찾기에 쓰임"));
        QVERIFY(page->checkIdButton()->isEnabled());
        // The server refuses a taken or malformed ID.
        typeInto(page->idField()->edit(), _account.kelId);
        // This ID belongs to the shared account, so it is well formed and refused only because it
        // is taken. The malformed one after it expects a different text, so that comparison cannot
        // pass on the message left over from this one.
        click(page->checkIdButton());
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 20000);
        QCOMPARE(page->pageError(), QStringLiteral("이미 쓰는 사용자ID입니다"));
        typeInto(page->idField()->edit(), QStringLiteral("김철수"));
        click(page->checkIdButton());
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 20000);
        QCOMPARE(page->pageError(), QStringLiteral("사용자ID는 영문 소문자·숫자·_ 로 4~20자입니다"));
    }

    void profileStepRules_data()
    {
        QTest::addColumn<bool>("avatar");
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("error");
        const QString bad = QStringLiteral("닉네임은 2~12자입니다");
        // The nickname here is valid, so the missing character is the only thing left to complain
        // about.
        QTest::newRow("no avatar") << false << "철수" << "캐릭터를 골라 주세요";
        QTest::newRow("one") << true << "철" << bad;
        // Five characters are typed but one remains after trimming. The row with twelve syllables
        // works the other way round: 14 characters with its blanks, which would be too long if
        // they counted.
        QTest::newRow("one after trim") << true << "  철  " << bad;
        QTest::newRow("thirteen") << true << "가나다라마바사아자차카타파" << bad;
        QTest::newRow("twelve with blanks") << true << " 가나다라마바사아자차카타 " << "";
        QTest::newRow("two latin") << true << "Jo" << "";
    }
    void profileStepRules()
    {
        QFETCH(bool, avatar);
        QFETCH(QString, nickname);
        QFETCH(QString, error);
        auto *page = new SignupPage(_auth);
        push(page);
        // The character list must have arrived before the avatar is cleared, because a page
        // without an avatar gets one when the list loads, and that could undo the clearing.
        QTRY_VERIFY_WITH_TIMEOUT(!page->codes().isEmpty(), 20000);
        if (!avatar)
            page->setAvatar(QString());
        // Goes straight to the profile step. The account and e-mail steps have tests of their own
        // and would cost a mail for each row.
        page->_goto(2);
        typeInto(page->nicknameField()->edit(), nickname);
        click(page->profileNextButton());
        QCOMPARE(page->pageError(), error);
        QCOMPARE(page->step(), error.isEmpty() ? 3 : 2);
    }

    void kindChipsPickAnotherCharacterOfTheKind()
    {
        auto *page = new SignupPage(_auth);
        push(page);
        // A fixed list replaces the server's, so the number of characters of each kind is known:
        // two beginning with B, one with C, none of the third kind.
        page->setCodes({QStringLiteral("B01"), QStringLiteral("B02"), QStringLiteral("C01")});
        page->setAvatar(QStringLiteral("C01"));
        page->_goto(2);
        // The only woman character stays when its chip is chosen again.
        page->_pickKind(QStringLiteral("F"));
        QCOMPARE(page->avatar(), QStringLiteral("C01"));
        // Which of the two B characters is picked is left open, so both are accepted and the
        // choice is remembered for the next check.
        page->_pickKind(QStringLiteral("M"));
        QVERIFY(page->avatar() == QStringLiteral("B01") || page->avatar() == QStringLiteral("B02"));
        const QString man = page->avatar();
        // Choosing the same kind again must give a different character. With B01 and B02 loaded
        // there is one other candidate, so B01 has to turn into B02 or the reverse.
        page->_pickKind(QStringLiteral("M"));
        QVERIFY(page->avatar() != man);
        QVERIFY(page->kindChips().at(0)->isChecked());
        // No mechanic AI character loaded: its chip cannot be chosen.
        QVERIFY(!page->kindChips().at(2)->isEnabled());
    }

    // A screen reader's action on a chip chooses it, as a click does: one chip reads checked.
    void kindChipsAnswerScreenReaders()
    {
        auto *page = new SignupPage(_auth);
        push(page);
        // Two C characters are loaded, so acting on the chip again may change the character, but
        // the chip must stay checked all the same.
        page->setCodes({QStringLiteral("B01"), QStringLiteral("C01"), QStringLiteral("C02")});
        page->setAvatar(QStringLiteral("B01"));
        page->_goto(2);
        QPushButton *woman = page->kindChips().at(1);
        // The action goes through the accessibility interface and not through a mouse event. It
        // has to change the avatar too, not just the look of the chip.
        QVERIFY(accessibleAct(woman));
        QVERIFY(page->avatar().startsWith(QLatin1Char('C')));
        QVERIFY(accessibleChecked(woman));
        int checked = 0;
        for (QPushButton *chip : page->kindChips())
            checked += accessibleChecked(chip) ? 1 : 0;
        // Counts over all chips, so the one chosen before must have lost its mark when the new one
        // gained it.
        QCOMPARE(checked, 1);
        // The chip of the kind shown stays chosen when acted on again.
        QVERIFY(accessibleAct(woman));
        QVERIFY(accessibleChecked(woman));
    }

    void birthTextByCountry_data()
    {
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("text");
        // The same date is written in each country's way. The US form puts the month first and
        // pads to two digits, and a country without a form of its own, here FR, falls back to the
        // Korean one.
        QTest::newRow("KR") << "KR" << "2001년 3월 9일";
        QTest::newRow("JP") << "JP" << "2001年3月9日";
        QTest::newRow("US") << "US" << "03/09/2001";
        QTest::newRow("unknown") << "FR" << "2001년 3월 9일";
    }
    void birthTextByCountry()
    {
        QFETCH(QString, country);
        QFETCH(QString, text);
        QCOMPARE(birthText(QDate(2001, 3, 9), country), text);
    }

    void birthPickerOrderAndRange_data()
    {
        QTest::addColumn<QString>("country");
        QTest::addColumn<bool>("monthFirst");
        QTest::newRow("KR") << "KR" << false;
        QTest::newRow("US") << "US" << true;
    }
    void birthPickerOrderAndRange()
    {
        QFETCH(QString, country);
        QFETCH(bool, monthFirst);
        // The picker needs a page to open over, and a plain one with a button will do.
        auto *page = buttonPage(QStringLiteral("birth"));
        push(page);
        // The task is started but not awaited, since it finishes only when the user confirms. The
        // test works the wheels meanwhile and asks picked.done() at the end.
        auto picked = collect(pickBirth(page, std::nullopt, country));
        BirthWheel *wheel = nullptr;
        // The assignment sits inside the condition, so each retry searches again until the picker
        // is on screen, and the pointer is set when the wait succeeds.
        QTRY_VERIFY((wheel = _window->window.findChild<BirthWheel *>()));
        // With no date given, the wheels start on 1 January fifteen years back: opened in 2030
        // they would show 2015-01-01.
        QCOMPARE(wheel->date(), QDate(QDate::currentDate().year() - 15, 1, 1));
        // The order is read from where the wheels lie on screen, so it holds for what the user
        // sees and not for the order in which they were created.
        QCOMPARE(wheel->month()->x() < wheel->year()->x(), monthFirst);
        // Turning the year wheel past today stops at today.
        wheel->year()->setValue(wheel->year()->maximum());
        // The year is already at its maximum, so on most days of the year 31 December would lie in
        // the future, and the picker has to pull the date back to today.
        wheel->month()->setValue(12);
        wheel->day()->setValue(31);
        QVERIFY(wheel->date() <= QDate::currentDate());
        // Down asks for a later year, but the wheel is at its end, so the current year stays.
        QTest::keyClick(wheel->year(), Qt::Key_Down);
        QCOMPARE(wheel->year()->value(), QDate::currentDate().year());
        // The wheel turns as it is drawn (earlier years above): up brings the year above into the
        // middle, by key and by the mouse wheel.
        QTest::keyClick(wheel->year(), Qt::Key_Up);
        QCOMPARE(wheel->year()->value(), QDate::currentDate().year() - 1);
        // An angle of 120 is one notch of an ordinary mouse wheel, turned up. After the key press
        // it takes the year from one back to two back, and Down then returns it to one back.
        QWheelEvent up(QPointF(5, 5), wheel->year()->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, 120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(wheel->year(), &up);
        QCOMPARE(wheel->year()->value(), QDate::currentDate().year() - 2);
        QTest::keyClick(wheel->year(), Qt::Key_Down);
        QCOMPARE(wheel->year()->value(), QDate::currentDate().year() - 1);
        // Read before confirming, because the wheel belongs to the picker and may be gone once
        // that closes.
        const QDate shown = wheel->date();
        click(_window->window.findChild<QPushButton *>(QStringLiteral("birthConfirm")));
        QTRY_VERIFY(picked.done());
        QCOMPARE(*picked, std::optional<QDate>(shown));
    }

    // The one test that goes through every step with the controls a user has. Its choices carry
    // forward: the country from the first step decides how the birth date is written in the last,
    // and the ID and nickname are looked up again on the home screen.
    void fullSignUpThroughTheFourSteps()
    {
        auto *page = new SignupPage(_auth);
        push(page);
        const QString suffix = uniqueSuffix();
        const QString id = QStringLiteral("new_") + suffix;
        const QString email = QStringLiteral("new") + suffix + QStringLiteral("@quillo-mail.kr");
        QCOMPARE(page->titleBar()->title(), QStringLiteral("회원가입 (1/4) 계정"));

        // Account.
        page->countryBox()->setCurrentIndex(2);
        // Confirms that the third entry is the US before the rest of the test relies on its date
        // format.
        QCOMPARE(page->country(), QStringLiteral("US"));
        typeInto(page->idField()->edit(), QStringLiteral(" ") + id.toUpper());
        click(page->checkIdButton());
        // Compares with the lower-case, trimmed ID and not merely with "has a value", because this
        // is the name the account must end up with.
        QTRY_VERIFY_WITH_TIMEOUT(page->checkedId() == std::optional<QString>(id), 20000);
        typeInto(page->passwordField()->edit(), QStringLiteral("quillo2026"));
        typeInto(page->confirmField()->edit(), QStringLiteral("quillo2026"));
        click(page->accountNextButton());
        QCOMPARE(page->step(), 1);
        QCOMPARE(page->titleBar()->title(), QStringLiteral("회원가입 (2/4) 이메일 인증"));

        // E-mail: one mail for a double click, a wrong code refused, the right one accepted.
        EmailCodeBox *box = page->codeBox();
        // Before a code has gone out, there is no field to type it into and no way past this step.
        QVERIFY(!page->emailNextButton()->isEnabled());
        QVERIFY(!box->codeField()->isVisible());
        const int before = int(mails(_server).size());
        typeInto(box->emailField()->edit(), email);
        doubleClick(box->sendButton());
        QTRY_VERIFY2_WITH_TIMEOUT(box->sent() && !box->busy(), qPrintable(box->errorLine()->text()), 20000);
        QCOMPARE(int(mails(_server).size()), before + 1);
        QCOMPARE(box->sendButton()->text(), QStringLiteral("다시 받기"));
        QCOMPARE(box->infoText(), email + QStringLiteral(" 으로 인증번호를 보냈습니다 (10분 안에 입력)"));
        QVERIFY(box->codeField()->isVisible());
        const QString code = mailedCode(_server);
        // The wrong code must really be wrong. If the server happened to mail "000000", "111111"
        // is typed in its place.
        typeInto(box->codeField()->edit(), code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
        QTest::keyClick(box->codeField()->edit(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!box->busy() && !box->errorLine()->text().isEmpty(), 20000);
        QVERIFY(!box->verified());
        // typeInto() clears the field first, so the wrong code is replaced and not added to. One
        // wrong try must not have used up the mailed code.
        typeInto(box->codeField()->edit(), code);
        click(box->checkButton());
        QTRY_VERIFY_WITH_TIMEOUT(box->verified(), 20000);
        QCOMPARE(box->infoText(), QStringLiteral("이메일 인증 완료"));
        // The address is frozen once verified; otherwise it could be changed after the check and
        // the sign-up would carry one that nobody had confirmed.
        QVERIFY(!box->emailField()->edit()->isEnabled());
        QVERIFY(!box->sendButton()->isEnabled());
        QVERIFY(page->emailNextButton()->isEnabled());

        // "Back" walks the steps and keeps every field.
        click(page->titleBar()->backButton());
        QCOMPARE(page->step(), 0);
        QCOMPARE(page->passwordField()->text(), QStringLiteral("quillo2026"));
        click(page->accountNextButton());
        // This click works only if the verification outlived the trip back to the first step, as
        // nothing is entered again in between.
        click(page->emailNextButton());
        QCOMPARE(page->step(), 2);

        // Profile: a character from the server's list, a Korean nickname typed through the IME.
        QTRY_VERIFY_WITH_TIMEOUT(!page->avatar().isEmpty(), 20000);
        QLineEdit *nickname = page->nicknameField()->edit();
        nickname->setFocus();
        // Two syllables are committed directly and the third is first composed and then committed.
        // Exactly "새친구" must result, with "구" neither lost nor doubled.
        commit(nickname, QStringLiteral("새"));
        commit(nickname, QStringLiteral("친"));
        compose(nickname, QStringLiteral("구"));
        commit(nickname, QStringLiteral("구"));
        QCOMPARE(nickname->text(), QStringLiteral("새친구"));
        click(page->profileNextButton());
        QCOMPARE(page->step(), 3);

        // Consent: nothing to press until the birth date and both boxes.
        QVERIFY(!page->saveButton()->isEnabled());
        click(page->birthButton());
        BirthWheel *wheel = nullptr;
        QTRY_VERIFY((wheel = _window->window.findChild<BirthWheel *>()));
        // The date is set on the wheel, but it reaches the page only through the confirm button
        // that follows.
        wheel->setDate(QDate(2001, 3, 9));
        click(_window->window.findChild<QPushButton *>(QStringLiteral("birthConfirm")));
        // Month first and zero-padded, which follows from the US chosen on the first step.
        QTRY_COMPARE(page->birthButton()->text(), QStringLiteral("생년월일 03/09/2001"));
        // The birth date alone is not enough; the button comes alive after both consents are
        // ticked as well.
        QVERIFY(!page->saveButton()->isEnabled());
        click(page->termsBox());
        click(page->privacyBox());
        QVERIFY(page->saveButton()->isEnabled());
        // A double click again, this time on the request that creates the account. The label
        // changes at once, and the sign-up must still end on home with no error from a second
        // request.
        doubleClick(page->saveButton());
        QCOMPARE(page->saveButton()->text(), QStringLiteral("가입 중…"));
        HomePage *home = waitForHome();
        QVERIFY2(home, logText().constData());
        QCOMPARE(home->chat().me().username, id);
        QCOMPARE(home->chat().me().name, QStringLiteral("새친구"));
        QCOMPARE(_window->root->depth(), 1);
        // Leaves the shared AppAuth without a session for the tests that follow.
        runTask(signOut(home, &home->chat(), _auth));
    }

    void signUpRefusalsGoBackToTheirStep()
    {
        // The ID is checked, then taken by someone else before the wizard finishes.
        auto *page = new SignupPage(_auth);
        // The wizard is filled in up to its last button first, so that the ID passes its check and
        // becomes taken only afterwards.
        push(page);
        const QString suffix = uniqueSuffix();
        const QString id = QStringLiteral("race_") + suffix;
        typeInto(page->idField()->edit(), id);
        click(page->checkIdButton());
        QTRY_VERIFY_WITH_TIMEOUT(page->checkedId().has_value(), 20000);
        typeInto(page->passwordField()->edit(), QStringLiteral("quillo2026"));
        typeInto(page->confirmField()->edit(), QStringLiteral("quillo2026"));
        click(page->accountNextButton());
        const QString email = QStringLiteral("race") + suffix + QStringLiteral("@quillo-mail.kr");
        typeInto(page->codeBox()->emailField()->edit(), email);
        click(page->codeBox()->sendButton());
        QTRY_VERIFY_WITH_TIMEOUT(page->codeBox()->sent() && !page->codeBox()->busy(), 20000);
        typeInto(page->codeBox()->codeField()->edit(), mailedCode(_server));
        click(page->codeBox()->checkButton());
        QTRY_VERIFY_WITH_TIMEOUT(page->codeBox()->verified(), 20000);
        click(page->emailNextButton());
        QTRY_VERIFY_WITH_TIMEOUT(!page->avatar().isEmpty(), 20000);
        typeInto(page->nicknameField()->edit(), QStringLiteral("경주"));
        click(page->profileNextButton());
        // Sets the date without the picker, which has its own tests.
        page->setBirth(QDate(2000, 5, 5));
        click(page->termsBox());
        click(page->privacyBox());

        // Someone else takes the ID meanwhile.
        try {
            // A second AppAuth with its own memory store plays the other person: same server,
            // separate session, and the one used by the page is left alone.
            auto other = runTask(AppAuth::open(std::make_shared<service::MemoryStore>(),
                                               service::ServerStatus::instance().baseUrl(), _server.serverKey()));
            const QString theirs = QStringLiteral("other") + suffix + QStringLiteral("@quillo-mail.kr");
            runTask(other->auth().sendCode(theirs, QStringLiteral("signup")));
            const QString code = mailedCode(_server);
            runTask(other->auth().checkCode(theirs, QStringLiteral("signup"), code));
            // The address is different but the ID is the one the page has already checked, so the
            // page's own sign-up can be refused for the ID only.
            runTask(other->auth().signup(code, theirs, QStringLiteral("other2026x"),
                                         {QStringLiteral("다른사람"), QDate(1999, 1, 1), QStringLiteral("KR"), QStringLiteral("B01"),
                                          QStringLiteral("#2F6BD8")},
                                         QString(), id));
        } catch (const std::exception &error) {
            // Failures in the service calls arrive as exceptions. Catching them here reports a
            // problem in the preparation as such, apart from a fault in the page.
            QFAIL(error.what());
        }
        click(page->saveButton());
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 20000);
        // The refusal concerns the ID, so the wizard returns to the step where the ID can be
        // changed.
        QCOMPARE(page->step(), 0);
        QCOMPARE(page->pageError(), QStringLiteral("이미 쓰는 사용자ID입니다"));
        // The earlier confirmation is dropped, so the wizard cannot be sent off again with the
        // same ID before a new check.
        QVERIFY(!page->checkedId().has_value());
        QVERIFY(page->checkIdButton()->isEnabled());
        // The other fields are kept.
        QCOMPARE(page->nicknameField()->text(), QStringLiteral("경주"));
        // The e-mail was not the reason for the refusal, so its verification stands and no second
        // code is needed.
        QVERIFY(page->codeBox()->verified());
    }

    // The address is taken (or its code spent) before the last step: back on the e-mail step the
    // box starts over, so a new code can be asked for.
    void emailRefusedAtTheEndAsksForANewCode()
    {
        auto *page = new SignupPage(_auth);
        push(page);
        const QString suffix = uniqueSuffix();
        // This ID begins with "mail_" and the other person's with "mine_", so the two sign-ups
        // collide on the address alone.
        typeInto(page->idField()->edit(), QStringLiteral("mail_") + suffix);
        click(page->checkIdButton());
        QTRY_VERIFY_WITH_TIMEOUT(page->checkedId().has_value(), 20000);
        typeInto(page->passwordField()->edit(), QStringLiteral("quillo2026"));
        typeInto(page->confirmField()->edit(), QStringLiteral("quillo2026"));
        click(page->accountNextButton());
        const QString email = QStringLiteral("taken") + suffix + QStringLiteral("@quillo-mail.kr");
        EmailCodeBox *box = page->codeBox();
        typeInto(box->emailField()->edit(), email);
        click(box->sendButton());
        QTRY_VERIFY_WITH_TIMEOUT(box->sent() && !box->busy(), 20000);
        typeInto(box->codeField()->edit(), mailedCode(_server));
        click(box->checkButton());
        QTRY_VERIFY_WITH_TIMEOUT(box->verified(), 20000);
        click(page->emailNextButton());
        QTRY_VERIFY_WITH_TIMEOUT(!page->avatar().isEmpty(), 20000);
        typeInto(page->nicknameField()->edit(), QStringLiteral("메일"));
        click(page->profileNextButton());
        page->setBirth(QDate(2000, 5, 5));
        click(page->termsBox());
        click(page->privacyBox());

        // Someone else signs up with the address meanwhile.
        try {
            auto other = runTask(AppAuth::open(std::make_shared<service::MemoryStore>(),
                                               service::ServerStatus::instance().baseUrl(), _server.serverKey()));
            // The same address gets a second code. mailedCode() reads the newest mail, so it has
            // to be called right after this one has gone out.
            runTask(other->auth().sendCode(email, QStringLiteral("signup")));
            const QString code = mailedCode(_server);
            runTask(other->auth().checkCode(email, QStringLiteral("signup"), code));
            runTask(other->auth().signup(code, email, QStringLiteral("other2026x"),
                                         {QStringLiteral("다른사람"), QDate(1999, 1, 1), QStringLiteral("KR"), QStringLiteral("B01"),
                                          QStringLiteral("#2F6BD8")},
                                         QString(), QStringLiteral("mine_") + suffix));
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        click(page->saveButton());
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 20000);
        QCOMPARE(page->step(), 1);
        // Only the presence of a message is checked, because the server may name either the taken
        // address or the spent code as the reason.
        QVERIFY(!page->pageError().isEmpty());
        // The whole box has to open up again. If it stayed verified, the address would be locked
        // and the user could never get past the refusal.
        QVERIFY(!box->verified());
        QVERIFY(box->emailField()->edit()->isEnabled());
        QVERIFY(box->sendButton()->isEnabled());
        QVERIFY(!page->emailNextButton()->isEnabled());

        // A new address goes through again.
        const QString fresh = QStringLiteral("fresh") + suffix + QStringLiteral("@quillo-mail.kr");
        // Continues in the same box, which shows that it is really usable after starting over and
        // not just drawn that way.
        typeInto(box->emailField()->edit(), fresh);
        click(box->sendButton());
        QTRY_VERIFY_WITH_TIMEOUT(box->sent() && !box->busy(), 20000);
        typeInto(box->codeField()->edit(), mailedCode(_server));
        click(box->checkButton());
        QTRY_VERIFY_WITH_TIMEOUT(box->verified(), 20000);
        QVERIFY(page->emailNextButton()->isEnabled());
    }

    void legalPagesShowEverySection_data()
    {
        QTest::addColumn<int>("doc");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("first");
        // The document is passed as an int, a type the data table can hold without further
        // registration, and turned back into a LegalDoc in the test.
        QTest::newRow("terms") << int(LegalDoc::terms) << "이용약관" << "제1조 (목적)";
        QTest::newRow("privacy") << int(LegalDoc::privacy) << "개인정보 처리방침" << "1. 수집하는 항목";
    }
    void legalPagesShowEverySection()
    {
        QFETCH(int, doc);
        QFETCH(QString, title);
        QFETCH(QString, first);
        const QList<LegalSection> sections = legalSections(LegalDoc(doc));
        // Both documents have nine sections. Adding or removing one means changing this number as
        // well.
        QCOMPARE(sections.size(), 9);
        QCOMPARE(sections.first().title, first);
        for (const LegalSection &section : sections)
            QVERIFY2(!section.body.isEmpty(), qPrintable(section.title));
        auto *page = new LegalPage(LegalDoc(doc));
        QCOMPARE(page->titleBar()->title(), title);
        push(page);
        // The text of every label is gathered into one string, so the effective date may stand in
        // any of them.
        QStringList texts;
        for (QLabel *label : page->findChildren<QLabel *>())
            texts << label->text();
        QVERIFY(texts.join('\n').contains(QStringLiteral("시행일: 2026년 11월 1일 (초안 v0.1)")));
    }

    // --- Layout -------------------------------------------------------------------------------

    // Each field with a button beside it keeps label, box and button together whatever height
    // the window leaves over: the label right above the box, the button level with the box.
    void fieldRowsStayTogether_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QSize>("size");
        // Two sizes for each of three screens make six rows: a roomy window with height to spare,
        // and a narrow one where space is short.
        for (const QSize size : {QSize(1200, 800), QSize(420, 640)}) {
            const QByteArray at = QByteArray::number(size.width()) + "x" + QByteArray::number(size.height());
            QTest::newRow("sign-up id " + at) << "signup-id" << size;
            QTest::newRow("sign-up e-mail " + at) << "signup-email" << size;
            QTest::newRow("reset e-mail " + at) << "reset-email" << size;
        }
    }
    void fieldRowsStayTogether()
    {
        QFETCH(QString, screen);
        QFETCH(QSize, size);
        // The window gets its size before the page is pushed, so the page is laid out for it from
        // the start.
        _window->window.resize(size);
        QList<std::pair<FormField *, QPushButton *>> rows;
        EmailCodeBox *box = nullptr;
        if (screen == QLatin1String("signup-id")) {
            auto *page = new SignupPage(_auth);
            push(page);
            rows.append({page->idField(), page->checkIdButton()});
        } else if (screen == QLatin1String("signup-email")) {
            auto *page = new SignupPage(_auth);
            push(page);
            page->_goto(1);
            box = page->codeBox();
        } else {
            auto *page = new ResetPasswordPage(_auth);
            push(page);
            box = page->codeBox();
        }
        if (box) {
            // The code row appears once a code has gone out (a reset code only to a known address).
            typeInto(box->emailField()->edit(), screen == QLatin1String("reset-email")
                                                    ? _account.email
                                                    : QStringLiteral("layout") + uniqueSuffix() + QStringLiteral("@quillo-mail.kr"));
            // Sending is needed for the layout itself: until a code is out, the second row is
            // hidden and its position would mean nothing.
            click(box->sendButton());
            QTRY_VERIFY_WITH_TIMEOUT(box->sent() && !box->busy(), 20000);
            rows.append({box->emailField(), box->sendButton()});
            rows.append({box->codeField(), box->checkButton()});
        }
        // Gives the layout time to settle after the last change, since the positions below are
        // read once and not retried.
        QTest::qWait(50);
        for (const auto &[field, button] : rows) {
            QWidget *top = &_window->window;
            // Field, label and button have different parents, so each rectangle is converted to
            // window coordinates before they are compared.
            const QRect edit(field->edit()->mapTo(top, QPoint()), field->edit()->size());
            const QRect side(button->mapTo(top, QPoint()), button->size());
            auto *label = field->findChild<QLabel *>();
            const QRect title(label->mapTo(top, QPoint()), label->size());
            const QByteArray what = field->edit()->accessibleName().toUtf8();
            // A few pixels of tolerance allow for different heights: with the box centred at 200,
            // a button centred at 204 passes and one at 205 fails.
            QVERIFY2(qAbs(side.center().y() - edit.center().y()) <= 4, what);
            QVERIFY2(edit.top() - title.bottom() <= 12, what);
            // The button has to begin beyond the right edge of the box, so an overlap fails even
            // when the heights match.
            QVERIFY2(side.left() > edit.right(), what);
        }
    }

    // Each consent's box, the first line of its text and its "보기" button share one centre line.
    void consentRowsStayLevel_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1200x800") << QSize(1200, 800);
        QTest::newRow("420x640") << QSize(420, 640);
    }
    void consentRowsStayLevel()
    {
        QFETCH(QSize, size);
        _window->window.resize(size);
        auto *page = new SignupPage(_auth);
        push(page);
        // Opens the consent step directly; nothing that is measured here depends on the earlier
        // steps.
        page->_goto(3);
        QTest::qWait(50);
        QWidget *top = &_window->window;
        // Converts to window coordinates first, so the centres of widgets with different parents
        // can be compared.
        const auto centreY = [top](QWidget *widget) { return widget->mapTo(top, widget->rect().center()).y(); };
        for (QCheckBox *box : {page->termsBox(), page->privacyBox()}) {
            QPushButton *view = nullptr;
            QLabel *text = nullptr;
            // The row offers no accessors for these two widgets, so they are found by their text
            // among the children of the box's parent. The label is the one whose text equals the
            // box's accessible name.
            for (QPushButton *button : box->parentWidget()->findChildren<QPushButton *>()) {
                if (button->text() == QStringLiteral("보기"))
                    view = button;
            }
            for (QLabel *label : box->parentWidget()->findChildren<QLabel *>()) {
                if (label->text() == box->accessibleName())
                    text = label;
            }
            QVERIFY(view && text);
            // Takes half a line from the top of the label and not the centre of the label, which
            // moves down when the text wraps. With the top at 300 and a line spacing of 20 the
            // result is 310, for one line or for three.
            const int firstLine = text->mapTo(top, QPoint()).y() + text->fontMetrics().lineSpacing() / 2;
            const QByteArray what = box->accessibleName().toUtf8();
            QVERIFY2(qAbs(centreY(view) - centreY(box)) <= 3, what);
            QVERIFY2(qAbs(firstLine - centreY(box)) <= 3, what);
        }
    }

    // --- Password reset ---------------------------------------------------------------------

    void resetChecksBirthThenChangesThePassword()
    {
        // This test changes a password, so it works on an account of its own.
        const Account account = makeAccount(_server, _auth->auth(), QStringLiteral("reset"));
        // The login page is pushed first because a finished reset has to return to it and show its
        // message there.
        auto *login = showLogin();
        auto *page = new ResetPasswordPage(_auth);
        push(page);
        // The form for the new password stays hidden until the mailed code is accepted.
        QVERIFY(!page->resetForm()->isVisible());
        EmailCodeBox *box = page->codeBox();
        typeInto(box->emailField()->edit(), account.email);
        click(box->sendButton());
        QTRY_VERIFY_WITH_TIMEOUT(box->sent() && !box->busy(), 20000);
        typeInto(box->codeField()->edit(), mailedCode(_server));
        QTest::keyClick(box->codeField()->edit(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(box->verified(), 20000);
        QVERIFY(page->resetForm()->isVisible());
        QCOMPARE(page->birthButton()->text(), QStringLiteral("가입 때 넣은 생년월일 선택"));

        typeInto(page->passwordField()->edit(), QStringLiteral("newpass2026"));
        typeInto(page->confirmField()->edit(), QStringLiteral("newpass2026"));
        // Both passwords match, so the missing birth date is the only thing to report. It is
        // checked in the page, as is the differing confirmation further down, so neither needs a
        // wait.
        click(page->saveButton());
        QCOMPARE(page->errorLine()->text(), QStringLiteral("가입 때 넣은 생년월일을 선택해 주세요"));
        page->setBirth(QDate(1990, 1, 1));
        QCOMPARE(page->birthButton()->text(), QStringLiteral("생년월일 1990년 1월 1일"));
        typeInto(page->confirmField()->edit(), QStringLiteral("newpass2027"));
        click(page->saveButton());
        QCOMPARE(page->errorLine()->text(), QStringLiteral("비밀번호 확인이 맞지 않습니다"));
        typeInto(page->confirmField()->edit(), QStringLiteral("newpass2026"));
        // Everything the page can check is in order now, but the birth date is not the account's.
        // Only the server can know that, hence the wait.
        click(page->saveButton());
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 20000);
        QCOMPARE(page->errorLine()->text(), QStringLiteral("생년월일이 가입 정보와 맞지 않습니다"));
        // The server checks the password rules here.
        page->setBirth(account.birth);
        // "short" is entered twice, so the confirmation matches and the request goes out; the
        // refusal comes back from the server.
        typeInto(page->passwordField()->edit(), QStringLiteral("short"));
        typeInto(page->confirmField()->edit(), QStringLiteral("short"));
        click(page->saveButton());
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 20000);
        QCOMPARE(page->errorLine()->text(), QStringLiteral("비밀번호는 영문과 숫자를 섞어 8~64자로 정해 주세요"));
        typeInto(page->passwordField()->edit(), QStringLiteral("newpass2026"));
        typeInto(page->confirmField()->edit(), QStringLiteral("newpass2026"));
        // The page deletes itself from view when the reset succeeds, so a guarded pointer watches
        // for that. The plain pointer must not be used after the wait.
        QPointer<ResetPasswordPage> alive(page);
        click(page->saveButton());
        QTRY_VERIFY_WITH_TIMEOUT(!alive, 20000);
        QCOMPARE(_window->root->top(), login);
        // The toast is looked up on the login page, since one shown on the reset page would have
        // vanished with it.
        QVERIFY(Toast::current(login));
        QCOMPARE(Toast::current(login)->text(), QStringLiteral("비밀번호를 바꿨습니다. 새 비밀번호로 로그인하세요"));
        // Asks the server itself whether the new password works, so the test does not rest on the
        // message alone.
        QVERIFY(!runTask(_auth->auth().login(account.kelId, QStringLiteral("newpass2026"))).token.isEmpty());
    }

private:
    // Gives the test's application the same theme as the real one, so the layout tests measure
    // widgets in their real look.
    static void QuilloAppLook() { applyTheme(*qApp); }

    // Puts a page on the window and returns once it is visible. The tap guard is reset each time
    // because a test may push several pages and clicks right after the previous one.
    void push(Page *page)
    {
        resetTapGuard();
        collect(_window->root->push(page, false));
        QTRY_VERIFY(page->isVisible());
    }

    // With no message given, the page opens as on an ordinary start; a test can pass one to see
    // how the page treats it.
    LoginPage *showLogin(std::optional<QString> message = std::nullopt)
    {
        auto *page = new LoginPage(_auth, message);
        push(page);
        return page;
    }

    // Returns null if home has not come up within 30 seconds. It does not fail the test itself, so
    // callers check the pointer and print the log as the reason.
    HomePage *waitForHome()
    {
        HomePage *home = nullptr;
        QTest::qWaitFor([&] { return (home = qobject_cast<HomePage *>(_window->root->top())) != nullptr; }, 30000);
        return home;
    }

    // The tests ask for codes one after another, sometimes twice for one address, so the server is
    // started with no interval between mails and a high daily limit.
    ServerProcess _server{{QStringLiteral("--mail-interval"), QStringLiteral("0"), QStringLiteral("--mail-day-limit"),
                           QStringLiteral("1000")}};
    // Obtained from AppAuth::get() in initTestCase() and not deleted here. Pages receive this same
    // pointer, so what they do to the session is visible to the tests.
    AppAuth *_auth = nullptr;
    Account _account;
    std::unique_ptr<KitWindow> _window;
    QTemporaryDir _prefsDir;
};

// Supplies main() with a QApplication, which the widgets need. The generated moc file is included
// after it because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(TestAuthScreens)
#include "tst_ui_auth.moc"

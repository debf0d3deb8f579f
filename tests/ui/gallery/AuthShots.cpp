// Screenshots of the start, login, find-ID, sign-up, password reset and legal screens at 1200 × 800
// and 420 × 600, in their main states.
//   quillo_shots_auth --shots DIR
// The screens talk to a local stand-in that accepts connections and never answers, so that busy
// states stay on screen; errors are the screens' own texts. The e-mail code rows, which need a
// mailed code, are shown against a real quillo-server.

#include "ShotSaver.h"
#include "../auth/AuthFixture.h"
#include "FunctionsClient.h"
#include "QuilloAssets.h"
#include "TestTokens.h"

#include "diagnostics/Async.h"
#include "service/AppAuth.h"
#include "service/CharacterCatalog.h"
#include "service/SecureStore.h"
#include "service/ServerStatus.h"
#include "ui/auth/BirthPicker.h"
#include "ui/auth/EmailCodeBox.h"
#include "ui/auth/FindIdPage.h"
#include "ui/auth/FormParts.h"
#include "ui/auth/LegalPage.h"
#include "ui/auth/LoginPage.h"
#include "ui/auth/ResetPasswordPage.h"
#include "ui/auth/SignupPage.h"
#include "ui/kit/Navigator.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/ServerBanner.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Views.h"
#include "ui/start/StartPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>

using namespace quillo;
using namespace quillo::ui;

using quillo::test::settle;

namespace {

// Accepts every connection and never answers.
class SilentServer : public QTcpServer {
public:
    SilentServer()
    {
        // No port is named, so the system picks a free one; main reads it back through
        // serverPort() to build the base URL.
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One pass takes all waiting connections. The sockets are neither read nor closed,
            // which leaves the client waiting for its reply.
            while (QTcpSocket *socket = nextPendingConnection())
                socket->setParent(this);
        });
    }
};

// The one window that all the screens are shown in. The navigator sits inside the banner's
// content, so a state set on feed stays on show across page changes until it is set back. banner
// belongs to the window through its layout, hence the plain pointer.
struct Frame {
    QWidget window;
    BannerFeed feed;
    ServerBanner *banner;
    Navigator *root;

    Frame()
    {
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        banner = new ServerBanner(&feed);
        auto *content = new QWidget;
        auto *inner = new QVBoxLayout(content);
        inner->setContentsMargins(0, 0, 0, 0);
        root = new Navigator;
        inner->addWidget(root);
        banner->setContent(content);
        column->addWidget(banner);
        window.resize(1200, 800);
        window.show();
    }

    // Asks for the topmost overlay afresh after each dismissal, because overlays can be stacked
    // and closing one needs the event loop to run. The loop ends when none is left above root.
    // show() does not do this, so a step that leaves a sheet open has to call it before the next
    // screen.
    void clear()
    {
        for (Overlay *overlay = Overlay::topOf(root); overlay; overlay = Overlay::topOf(root)) {
            overlay->dismiss();
            settle(50);
        }
        feed.set(BannerState::ok, false);
    }

    // Replaces the whole page stack, runs the event loop for 150 ms so that the change can finish,
    // and hands the page back for further steps. Use the pointer up to the next show(), which
    // clears the stack the page sits on.
    template<typename P>
    P *show(P *page)
    {
        resetTapGuard();
        diagnostics::runDetached(root->clearAndPush(page));
        settle(150);
        return page;
    }
};

struct Shooter {
    Frame &frame;
    QDir out;
    // Goes false at the first shot that cannot be saved and stays false; main turns it into the
    // exit code.
    bool ok = true;

    // The current screen at both sizes; `prepare` runs after each resize.
    void both(const QString &name, const std::function<void()> &prepare = {})
    {
        // The small size comes last, so the window is still 420 × 600 when main prepares the next
        // state.
        for (const QSize size : {QSize(1200, 800), QSize(420, 600)}) {
            frame.window.resize(size);
            settle(120);
            // A scroll range depends on the window size. Calling prepare before the layout has
            // settled would scroll to the end of the previous size's range.
            if (prepare)
                prepare();
            settle(250);
            // For example, the name "login-error-scaled" at the small size gives
            // auth-login-error-scaled-420x600.png.
            const QString path = out.filePath(QStringLiteral("auth-%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()));
            // saveShot stands left of && so that it still runs after an earlier failure, and one
            // bad shot does not stop the rest.
            ok = quillo::test::saveShot(frame.window, path) && ok;
        }
    }
};

void scrollToBottom(QWidget *page)
{
    // The search goes through all levels below the page, and isVisible() is also false for an area
    // whose parent is hidden, so just the areas on show are moved.
    for (QScrollArea *scroll : page->findChildren<QScrollArea *>()) {
        if (scroll->isVisible())
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    }
}

void type(FormField *field, const QString &text)
{
    // Replaces the field's text rather than adding to it, so a field can be typed into again, as
    // the nickname is below.
    field->edit()->setText(text);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    assets::init();
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("shots"), QStringLiteral("Write screenshots into <dir> and quit."),
                      QStringLiteral("dir")});
    parser.addOption({QStringLiteral("scale"), QStringLiteral("Text scale (default 1.0)."), QStringLiteral("factor")});
    parser.process(app);
    applyTheme(app);
    // Set before the first page is built, so that all of them are laid out with the same scale.
    if (parser.isSet(QStringLiteral("scale")))
        setTextScale(parser.value(QStringLiteral("scale")).toDouble());

    SilentServer silent;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
    service::ServerStatus::instance().setBaseUrl(base);
    auto store = std::make_shared<service::MemoryStore>();
    // A stored session whose refresh hangs keeps the start screen on its logo.
    diagnostics::runDetached(store->write(QStringLiteral("token"), test::makeToken(QStringLiteral("u1"), QStringLiteral("kim"), 3600)));
    diagnostics::runDetached(store->write(QStringLiteral("refresh"), test::makeToken(QStringLiteral("u1"), QStringLiteral("kim"), 86400)));
    diagnostics::runDetached(store->write(QStringLiteral("service"), base));
    // The session is already written to the store at this point, so the instance opened on it next
    // has one to refresh.
    service::AppAuth::resetInstance(store, base, QStringLiteral("0123456789abcdef0123456789abcdef"));
    service::AppAuth *auth = nullptr;
    // The pointer's address goes in as a parameter, not a capture: parameters are copied into the
    // coroutine frame, while captures would die with the temporary lambda at the end of this
    // statement. auth stays null until the task finishes, which the settle below gives it time to
    // do.
    diagnostics::runDetached([](service::AppAuth **slot) -> QCoro::Task<> { *slot = co_await service::AppAuth::get(); }(&auth));
    settle(100);
    diagnostics::runDetached(service::CharacterCatalog::instance().loadBundled());
    settle(100);

    const QString outDir = parser.value(QStringLiteral("shots"));
    if (outDir.isEmpty())
        return 2;
    QDir().mkpath(outDir);
    Frame frame;
    Shooter shoot{frame, QDir(outDir)};
    // Keeps a scaled run from overwriting the plain shots when both write to the same directory.
    const QString suffix = parser.isSet(QStringLiteral("scale")) ? QStringLiteral("-scaled") : QString();

    // Start.
    auto *start = frame.show(new StartPage);
    shoot.both(QStringLiteral("start") + suffix);
    start->_waitForServer(QStringLiteral("서버에 연결할 수 없습니다. 인터넷 연결을 확인하거나 잠시 뒤 다시 시도해 주세요"));
    frame.feed.set(BannerState::unreachable, false);
    shoot.both(QStringLiteral("start-waiting") + suffix);
    // The feed is shared by the screens that follow; without this the banner would show in their
    // shots too.
    frame.feed.set(BannerState::ok, false);

    // Login.
    auto *login = frame.show(new LoginPage(auth));
    shoot.both(QStringLiteral("login-empty") + suffix);
    type(login->idField(), QStringLiteral("kim_chulsoo"));
    type(login->passwordField(), QStringLiteral("quillo2026"));
    shoot.both(QStringLiteral("login-filled") + suffix);
    login->errorLine()->setText(QStringLiteral("아이디(이메일) 또는 비밀번호가 맞지 않습니다"));
    shoot.both(QStringLiteral("login-error") + suffix, [&] { scrollToBottom(login); });
    // Run detached because the answer does not come: waiting for it here would stop the program,
    // while this way the page stays busy for the shot. The other busy states below work the same
    // way.
    diagnostics::runDetached(login->_login());
    shoot.both(QStringLiteral("login-busy") + suffix, [&] { scrollToBottom(login); });

    // Find ID.
    auto *find = frame.show(new FindIdPage(auth));
    shoot.both(QStringLiteral("findid-empty") + suffix);
    diagnostics::runDetached(find->_send());
    shoot.both(QStringLiteral("findid-error") + suffix);
    type(find->emailField(), QStringLiteral("kim@quillo-mail.kr"));
    diagnostics::runDetached(find->_send());
    shoot.both(QStringLiteral("findid-busy") + suffix);

    // Sign-up, step by step.
    auto *signup = frame.show(new SignupPage(auth));
    signup->setCodes({QStringLiteral("B01"), QStringLiteral("B02"), QStringLiteral("C01"), QStringLiteral("D01")});
    shoot.both(QStringLiteral("signup-account-empty") + suffix);
    type(signup->idField(), QStringLiteral("kim_chulsoo"));
    type(signup->passwordField(), QStringLiteral("quillo2026"));
    // Differs from the password in the last digit, 2027 against 2026, so that _accountNext() shows
    // an error instead of moving on.
    type(signup->confirmField(), QStringLiteral("quillo2027"));
    signup->_accountNext();
    shoot.both(QStringLiteral("signup-account-error") + suffix, [&] { scrollToBottom(signup); });
    diagnostics::runDetached(signup->_checkId());
    shoot.both(QStringLiteral("signup-account-busy") + suffix);
    // The page before this one still has its ID check pending, so the next step gets a fresh page.
    // _goto() then jumps straight to a step without filling in the ones before it: 1 is the e-mail
    // step, 2 the profile.
    auto *wizard = frame.show(new SignupPage(auth));
    wizard->setCodes({QStringLiteral("B01"), QStringLiteral("B02"), QStringLiteral("C01"), QStringLiteral("D01")});
    wizard->_goto(1);
    shoot.both(QStringLiteral("signup-email-empty") + suffix);
    type(wizard->codeBox()->emailField(), QStringLiteral("kim@quillo-mail.kr"));
    diagnostics::runDetached(wizard->codeBox()->_send());
    shoot.both(QStringLiteral("signup-email-busy") + suffix);
    wizard = frame.show(new SignupPage(auth));
    wizard->setCodes({QStringLiteral("B01"), QStringLiteral("B02"), QStringLiteral("C01"), QStringLiteral("D01")});
    // The avatar is one of the four codes given just above.
    wizard->setAvatar(QStringLiteral("C01"));
    wizard->_goto(2);
    shoot.both(QStringLiteral("signup-profile-empty") + suffix);
    // A single syllable is refused and gives the error shot; the three syllables typed afterwards
    // pass, and the same call then leads to the consent step.
    type(wizard->nicknameField(), QStringLiteral("철"));
    wizard->_profileNext();
    shoot.both(QStringLiteral("signup-profile-error") + suffix, [&] { scrollToBottom(wizard); });
    type(wizard->nicknameField(), QStringLiteral("김철수"));
    wizard->_profileNext();
    shoot.both(QStringLiteral("signup-consent-empty") + suffix);
    wizard->setBirth(QDate(2001, 3, 9));
    wizard->termsBox()->setChecked(true);
    wizard->privacyBox()->setChecked(true);
    shoot.both(QStringLiteral("signup-consent-filled") + suffix, [&] { scrollToBottom(wizard); });
    // The picker's task waits for a choice that nobody makes, so it is run detached and the picker
    // stays open over the wizard until clear() closes it.
    diagnostics::runDetached(pickBirth(wizard, QDate(2001, 3, 9), QStringLiteral("US")));
    shoot.both(QStringLiteral("signup-birth-picker-us") + suffix);
    frame.clear();

    auto *reset = frame.show(new ResetPasswordPage(auth));
    shoot.both(QStringLiteral("reset-empty") + suffix);

    // The code rows against a live service: a code sent and a wrong one refused, on the sign-up
    // wizard and the password reset, then the reset form once the right code is in.
    test::ServerProcess live{{QStringLiteral("--mail-interval"), QStringLiteral("0"),
                              QStringLiteral("--mail-day-limit"), QStringLiteral("1000")}};
    if (!live.start()) {
        qWarning("server did not start: %s", live.output().constData());
        return 1;
    }
    // The password reset needs an account with this address. The sign-up wizard uses another one,
    // lee@, which has no account yet.
    test::FunctionsClient(live).signUp(QStringLiteral("shotkim"), QStringLiteral("kim@quillo-mail.kr"));
    std::unique_ptr<service::AppAuth> liveAuth = test::runTask(service::AppAuth::open(
        std::make_shared<service::MemoryStore>(), live.baseUrl().toString(QUrl::StripTrailingSlash), live.serverKey()));
    // Brings a code box to the state where a code was sent and a wrong one refused. Each wait runs
    // the event loop for up to 20 seconds, so the box can take in the server's answer.
    const auto sendAndMiss = [&live](EmailCodeBox *box, const QString &email) {
        type(box->emailField(), email);
        diagnostics::runDetached(box->_send());
        QTest::qWaitFor([box] { return box->sent() && !box->busy(); }, 20000);
        // The typed code has to differ from the mailed one: with 482913 mailed it is 000000, and
        // with 000000 mailed it is 111111.
        type(box->codeField(), test::mailedCode(live) == QStringLiteral("000000") ? QStringLiteral("111111")
                                                                                   : QStringLiteral("000000"));
        diagnostics::runDetached(box->_check());
        QTest::qWaitFor([box] { return !box->busy(); }, 20000);
    };
    wizard = frame.show(new SignupPage(liveAuth.get()));
    wizard->setCodes({QStringLiteral("B01"), QStringLiteral("B02"), QStringLiteral("C01"), QStringLiteral("D01")});
    wizard->_goto(1);
    sendAndMiss(wizard->codeBox(), QStringLiteral("lee@quillo-mail.kr"));
    shoot.both(QStringLiteral("signup-email-code") + suffix);
    reset = frame.show(new ResetPasswordPage(liveAuth.get()));
    sendAndMiss(reset->codeBox(), QStringLiteral("kim@quillo-mail.kr"));
    shoot.both(QStringLiteral("reset-error") + suffix);
    // The wrong try did not send another mail, so the code read here is still the one that
    // sendAndMiss had mailed.
    type(reset->codeBox()->codeField(), test::mailedCode(live));
    diagnostics::runDetached(reset->codeBox()->_check());
    // The form is filled in after the code has been accepted, as the shot shows the step behind
    // it.
    QTest::qWaitFor([reset] { return reset->codeBox()->verified(); }, 20000);
    reset->setBirth(QDate(2001, 3, 9));
    type(reset->passwordField(), QStringLiteral("quillo2026"));
    shoot.both(QStringLiteral("reset-form") + suffix);

    // Legal pages.
    frame.show(new LegalPage(LegalDoc::terms));
    shoot.both(QStringLiteral("legal-terms") + suffix);
    frame.show(new LegalPage(LegalDoc::privacy));
    shoot.both(QStringLiteral("legal-privacy") + suffix);
    return shoot.ok ? 0 : 1;
}

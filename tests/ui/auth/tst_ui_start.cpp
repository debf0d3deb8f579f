// The start screen of the whole application against a real quillo-server and the platform's
// secure store (a private session bus and gnome-keyring, or Windows' credential store): no stored
// session, the resume at the next start, the wait while the server is down, and a stored session
// the server refuses.

#include "AuthFixture.h"
#include "TestKeyring.h"

#include "service/SecureStore.h"
#include "service/chat/ChatService.h"
#include "service/chat/HistoryStore.h"
#include "ui/auth/LoginPage.h"
#include "ui/kit/Navigator.h"
#include "ui/kit/ServerBanner.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Views.h"
#include "ui/dev/DebugOverlay.h"
#include "ui/start/QuilloApp.h"
#include "prefs/AppPrefs.h"
#include "ui/home/HomePage.h"
#include "ui/home/RoomListModel.h"
#include "ui/start/EnterHome.h"
#include "service/chat/ChatService.h"
#include "ui/start/StartPage.h"

#include "service/NakamaClient.h"

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace quillo;
using namespace quillo::ui;
using namespace quillo::test;
using service::AppAuth;

class TestStart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (const QString missing = TestKeyring::missing(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        QVERIFY(_home.isValid());
        QVERIFY(_keyring.start(_home.path()));
        // The home screen that a sign-in ends on reads the preferences.
        runTask(prefs::AppPrefs::load(_home.filePath("prefs.ini")));

        QVERIFY2(_server.start(), _server.output().constData());
        useServer(_server);
        applyTheme(*qApp);
    }

    void init()
    {
        diagnostics::Diagnostics::reset();
        // Every case is a new run of the application on the same platform store.
        AppAuth::resetInstance();
    }

    void cleanup() { _window.reset(); }

    // The root view wraps every screen in the debug overlay: with "디버깅 모드" on, fresh entries
    // float over whatever screen shows, and clicks pass through to it.
    void debugOverlayFloatsOverEveryScreen()
    {
        QuilloApp *app = openApp();
        DebugOverlay *overlay = app->debugOverlay();
        QVERIFY(overlay);
        QVERIFY(overlay->isAncestorOf(app->navigator()));
        QVERIFY(app->banner()->isAncestorOf(overlay));
        prefs::AppPrefs &prefs = prefs::AppPrefs::instance();
        runTask(prefs.setDevDebug(false));
        diagnostics::Diagnostics::instance().info(QStringLiteral("시험"), QStringLiteral("꺼져 있을 때"));
        QTest::qWait(50);
        QVERIFY(overlay->shownLines().isEmpty());
        runTask(prefs.setDevDebug(true));
        diagnostics::Diagnostics::instance().info(QStringLiteral("시험"), QStringLiteral("켜져 있을 때"));
        QTRY_COMPARE(overlay->shownLines(), QStringList{QStringLiteral("[상태] 시험 · 켜져 있을 때")});
        QVERIFY(overlay->column()->isVisible());
        QVERIFY(overlay->column()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Above the screens, also when a new screen is pushed.
        QTRY_VERIFY_WITH_TIMEOUT(app->navigator()->top(), 30000);
        QCOMPARE(overlay->children().last(), overlay->column());
        runTask(prefs.setDevDebug(false));
    }

    void withoutStoredSessionTheLoginScreenOpens()
    {
        AppAuth *auth = runTask(AppAuth::get(), 30000);
        runTask(auth->clearSession(), 30000);
        AppAuth::resetInstance();
        QuilloApp *app = openApp();
        LoginPage *login = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((login = qobject_cast<LoginPage *>(app->navigator()->top())), 30000);
        QVERIFY(login->errorLine()->isHidden());
        QCOMPARE(app->navigator()->depth(), 1);
    }

    void storedSessionResumesAtTheNextStart()
    {
        storeSessionOfNewAccount(QStringLiteral("resume"));
        AppAuth::resetInstance();
        QuilloApp *app = openApp();
        HomePage *home = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((home = qobject_cast<HomePage *>(app->navigator()->top())), 30000);
        QCOMPARE(home->chat().me().username, _kelId);
        QCOMPARE(app->navigator()->depth(), 1);
    }

    void startWaitsForALateServerAndResumes()
    {
        storeSessionOfNewAccount(QStringLiteral("late"));
        AppAuth::resetInstance();
        _server.kill();
        QuilloApp *app = openApp();
        StartPage *start = qobject_cast<StartPage *>(app->navigator()->top());
        QVERIFY(start);
        QTRY_VERIFY_WITH_TIMEOUT(start->waitText().has_value(), 40000);
        QVERIFY2(start->waitText()->contains(QStringLiteral("서버")), qPrintable(*start->waitText()));
        QVERIFY(!start->busy());
        QCOMPARE(start->retryButton()->text(), QStringLiteral("다시 시도"));
        QVERIFY(start->loginButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(app->banner()->barShown(), 20000);
        const int attempts = start->attempts();

        QVERIFY2(_server.restart(), _server.output().constData());
        // The status probe's own retry brings the service back; the start resumes by itself, once.
        HomePage *home = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((home = qobject_cast<HomePage *>(app->navigator()->top())), 40000);
        QCOMPARE(home->chat().me().username, _kelId);
        QVERIFY(!app->banner()->barShown());
        QVERIFY(attempts >= 1);
    }

    // With the server down, a user whose rooms this machine keeps reaches the home screen on the
    // stored session and reads them; the service connects by itself once the server is back.
    void offlineStartShowsTheStoredRooms()
    {
        const service::Session session = storeSessionOfNewAccount(QStringLiteral("offline"));
        // The friend's message plays its alert sound, so this process also ends with a sound effect
        // alive: it must be gone before the application, or the exit crashes.
        AppAuth *auth = runTask(AppAuth::get(), 30000);
        const Account friendAccount = makeAccount(_server, auth->auth(), QStringLiteral("offfriend"));
        service::ChatSettings settings = service::ChatSettings::configured();
        settings.historyFolder.clear();
        service::ChatService friendChat(settings);
        runTask(friendChat.start(runTask(auth->auth().login(friendAccount.kelId, friendAccount.password))));
        AppAuth::resetInstance();

        // A first run online fills the store.
        QuilloApp *app = openApp();
        HomePage *home = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((home = qobject_cast<HomePage *>(app->navigator()->top())), 30000);
        runTask(friendChat.addFriend(_kelId));
        QTRY_VERIFY_WITH_TIMEOUT(home->chat().friendState(friendChat.userId()).has_value(), 20000);
        runTask(home->chat().acceptFriend(friendChat.userId()));
        runTask(friendChat.loadFriends());
        const service::ChatRoom room = runTask(friendChat.openDirect(session.userId));
        runTask(friendChat.send(room, QStringLiteral("서버 없이도 보이는 말")));
        // Announced, not only known: a room is announced (and stored) once its join and history are in.
        QTRY_VERIFY_WITH_TIMEOUT(home->chat().room(room.id()) && home->chat().room(room.id()).messages().size() == 1
                                     && (home->roomModel()->flush(), home->roomModel()->rowOf(room.id()) >= 0),
                                 20000);
        runTask(friendChat.close());
        _window.reset(); // closes the chat service, as quitting does
        // Kept encrypted under the account's key from the keychain: nothing of it readable on disk.
        QFile onDisk(service::HistoryStore::fileFor(service::ChatSettings::defaultHistoryFolder(), session.userId));
        QVERIFY2(onDisk.open(QIODevice::ReadOnly), qPrintable(onDisk.fileName()));
        const QByteArray bytes = onDisk.readAll();
        QVERIFY(bytes.size() > 0);
        QVERIFY(!bytes.contains(QStringLiteral("서버 없이도 보이는 말").toUtf8()));
        QVERIFY(!bytes.startsWith("SQLite format 3"));
        QVERIFY(runTask(service::KeychainStore().read(QStringLiteral("history_key.") + session.userId), 30000));

        AppAuth::resetInstance();
        _server.kill();
        // The start sees the server as down only once the health probe does.
        QTRY_VERIFY_WITH_TIMEOUT(runTask(service::ServerStatus::instance().probe(true)).state != service::ServerState::ok,
                                 20000);
        app = openApp();
        QTRY_VERIFY2_WITH_TIMEOUT((home = qobject_cast<HomePage *>(app->navigator()->top())), logText().constData(), 40000);
        const service::ChatRoom stored = home->chat().room(room.id());
        QVERIFY(stored);
        QCOMPARE(stored.messages().size(), 1);
        QCOMPARE(stored.messages().first().body, QStringLiteral("서버 없이도 보이는 말"));
        QVERIFY(!home->chat().isConnected());
        QCOMPARE(home->chat().me().username, _kelId);

        QVERIFY2(_server.restart(), _server.output().constData());
        QTRY_VERIFY_WITH_TIMEOUT(home->chat().isConnected(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!home->chat().friends().isEmpty(), 20000);
        QCOMPARE(qobject_cast<HomePage *>(app->navigator()->top()), home);
        runTask(prefs::AppPrefs::instance().setBool(QStringLiteral("sound"), true));
    }

    // A build pointed at another service does not resume the session stored by this one: the login
    // screen opens at once, without an error, and nothing was sent anywhere (an attempt at an
    // unreachable service would have kept the start screen waiting).
    void sessionOfAnotherServiceIsNotResumed()
    {
        storeSessionOfNewAccount(QStringLiteral("elsewhere"));
        AppAuth::resetInstance(nullptr, QStringLiteral("http://127.0.0.1:9"));
        QuilloApp *app = openApp();
        LoginPage *login = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((login = qobject_cast<LoginPage *>(app->navigator()->top())), 30000);
        QVERIFY(login->errorLine()->isHidden());
        QCOMPARE(entriesAt(QStringLiteral("자동 로그인")), 0);
        // Back on its own service, it resumes.
        AppAuth::resetInstance();
        app = openApp();
        HomePage *home = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((home = qobject_cast<HomePage *>(app->navigator()->top())), 30000);
        QCOMPARE(home->chat().me().username, _kelId);
    }

    void refusedStoredSessionOpensLoginWithTheReason()
    {
        const service::Session session = storeSessionOfNewAccount(QStringLiteral("revoked"));
        // Logging out at the server revokes the stored refresh token.
        runTask(runTask(AppAuth::get(), 30000)->auth().logout(session));
        AppAuth::resetInstance();
        QuilloApp *app = openApp();
        LoginPage *login = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((login = qobject_cast<LoginPage *>(app->navigator()->top())), 30000);
        QCOMPARE(login->errorLine()->text(), QStringLiteral("자동 로그인이 끊겼습니다. 다시 로그인해 주세요"));
        QCOMPARE(entriesAt(QStringLiteral("자동 로그인")), 1);
        QCOMPARE(app->navigator()->depth(), 1);
    }

    // The password is changed on another device, which ends this one's session: the home screen
    // gives way to the login screen, which says why, and nothing of the session is kept.
    void sessionEndedElsewhereReturnsToLogin()
    {
        storeSessionOfNewAccount(QStringLiteral("ended"));
        AppAuth::resetInstance();
        QuilloApp *app = openApp();
        HomePage *home = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((home = qobject_cast<HomePage *>(app->navigator()->top())), 30000);
        QPointer<service::ChatService> chat(&home->chat());

        service::AuthService elsewhere(_server.baseUrl().toString(QUrl::StripTrailingSlash), _server.serverKey(),
                                       QStringLiteral("vantor-elsewhere-") + _kelId);
        const service::Session other = runTask(elsewhere.login(_kelId, _password));
        service::NakamaClient client(_server.baseUrl().toString(QUrl::StripTrailingSlash), _server.serverKey());
        runTask(client.rpc(other, QStringLiteral("account_change_password"),
                           {{QStringLiteral("current"), _password}, {QStringLiteral("password"), _password + QStringLiteral("9")}},
                           15000));

        LoginPage *login = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((login = qobject_cast<LoginPage *>(app->navigator()->top())), 40000);
        QCOMPARE(login->errorLine()->text(), sessionEndedText());
        QCOMPARE(app->navigator()->depth(), 1);
        QTRY_VERIFY(!chat);
        QVERIFY(!runTask(runTask(AppAuth::get(), 30000)->restore(), 30000));
        service::KeychainStore store;
        QVERIFY(!runTask(store.read(QStringLiteral("token")), 30000));
    }

    void undecodableStoredTokenOpensLoginWithTheFailure()
    {
        AppAuth *auth = runTask(AppAuth::get(), 30000);
        service::KeychainStore store;
        runTask(store.write(QStringLiteral("token"), QStringLiteral("not-a-token")), 30000);
        runTask(store.write(QStringLiteral("refresh"), QStringLiteral("not.a.token")), 30000);
        // Noted as this service's, so the tokens are read rather than passed over.
        runTask(store.write(QStringLiteral("service"), auth->auth().baseUrl()), 30000);
        AppAuth::resetInstance();
        QuilloApp *app = openApp();
        LoginPage *login = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((login = qobject_cast<LoginPage *>(app->navigator()->top())), 30000);
        QVERIFY2(login->errorLine()->text().startsWith(QStringLiteral("자동 로그인 실패: ")),
                 qPrintable(login->errorLine()->text()));
    }

private:
    QuilloApp *openApp()
    {
        _window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(_window.get());
        column->setContentsMargins(0, 0, 0, 0);
        auto *app = new QuilloApp;
        column->addWidget(app);
        _window->resize(1200, 800);
        _window->show();
        return app;
    }

    service::Session storeSessionOfNewAccount(const QString &prefix)
    {
        AppAuth *auth = runTask(AppAuth::get(), 30000);
        const Account account = makeAccount(_server, auth->auth(), prefix);
        _kelId = account.kelId;
        _password = account.password;
        const service::Session session = runTask(auth->auth().login(account.kelId, account.password));
        runTask(auth->saveSession(session), 30000);
        return session;
    }

    QTemporaryDir _home;
    TestKeyring _keyring;
    ServerProcess _server{{QStringLiteral("--mail-interval"), QStringLiteral("0"), QStringLiteral("--mail-day-limit"),
                           QStringLiteral("1000")}};
    std::unique_ptr<QWidget> _window;
    QString _kelId;
    QString _password;
};

QTEST_MAIN(TestStart)
#include "tst_ui_start.moc"

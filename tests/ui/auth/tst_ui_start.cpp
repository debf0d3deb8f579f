// The start screen of the whole application against a real quillo-server and the platform's
// secure store (a private session bus and gnome-keyring): no stored session, the resume at the
// next start, the wait while the server is down, and a stored session the server refuses.

#include "AuthFixture.h"

#include "service/SecureStore.h"
#include "service/chat/ChatService.h"
#include "ui/auth/LoginPage.h"
#include "ui/kit/Navigator.h"
#include "ui/kit/ServerBanner.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Views.h"
#include "ui/start/QuilloApp.h"
#include "prefs/AppPrefs.h"
#include "ui/home/HomePage.h"
#include "ui/home/RoomListModel.h"
#include "ui/start/EnterHome.h"
#include "service/chat/ChatService.h"
#include "ui/start/StartPage.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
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
        const QString dbus = QStandardPaths::findExecutable("dbus-daemon");
        const QString keyring = QStandardPaths::findExecutable("gnome-keyring-daemon");
        if (dbus.isEmpty() || keyring.isEmpty())
            QSKIP("dbus-daemon and gnome-keyring-daemon are needed (scripts/deps installs them)");
        QVERIFY(_home.isValid());
        QDir(_home.path()).mkpath("run");
        QFile::setPermissions(_home.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("HOME", _home.path().toUtf8());
        qputenv("XDG_DATA_HOME", _home.filePath("data").toUtf8());
        qputenv("XDG_RUNTIME_DIR", _home.filePath("run").toUtf8());
        // The home screen that a sign-in ends on reads the preferences.
        runTask(prefs::AppPrefs::load(_home.filePath("prefs.ini")));
        _bus.start(dbus, {"--session", "--nofork", "--print-address=1"});
        QVERIFY(_bus.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(_bus.canReadLine(), 5000);
        qputenv("DBUS_SESSION_BUS_ADDRESS", _bus.readLine().trimmed());
        _keyring.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        _keyring.start(keyring, {"--foreground", "--unlock", "--components=secrets"});
        QVERIFY(_keyring.waitForStarted(5000));
        _keyring.write("test-password");
        _keyring.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(secretServiceRuns(), 10000);

        QVERIFY2(_server.start(), _server.output().constData());
        useServer(_server);
        applyTheme(*qApp);
    }

    void cleanupTestCase()
    {
        for (QProcess *process : {&_keyring, &_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000))
                    process->kill();
            }
        }
    }

    void init()
    {
        diagnostics::Diagnostics::reset();
        // Every case is a new run of the application on the same platform store.
        AppAuth::resetInstance();
    }

    void cleanup() { _window.reset(); }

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

    void refusedStoredSessionOpensLoginWithTheReason()
    {
        const service::Session session = storeSessionOfNewAccount(QStringLiteral("revoked"));
        // Logging out at the server revokes the stored refresh token.
        runTask(runTask(AppAuth::get(), 30000)->auth().logout(session));
        AppAuth::resetInstance();
        QuilloApp *app = openApp();
        LoginPage *login = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((login = qobject_cast<LoginPage *>(app->navigator()->top())), 30000);
        QVERIFY2(login->errorLine()->text().startsWith(QStringLiteral("자동 로그인이 끊겼습니다 (서버 응답 ")),
                 qPrintable(login->errorLine()->text()));
        QCOMPARE(entriesAt(QStringLiteral("자동 로그인")), 1);
        QCOMPARE(app->navigator()->depth(), 1);
    }

    void undecodableStoredTokenOpensLoginWithTheFailure()
    {
        AppAuth *auth = runTask(AppAuth::get(), 30000);
        service::KeychainStore store;
        runTask(store.write(QStringLiteral("token"), QStringLiteral("not-a-token")), 30000);
        runTask(store.write(QStringLiteral("refresh"), QStringLiteral("not.a.token")), 30000);
        Q_UNUSED(auth);
        AppAuth::resetInstance();
        QuilloApp *app = openApp();
        LoginPage *login = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((login = qobject_cast<LoginPage *>(app->navigator()->top())), 30000);
        QVERIFY2(login->errorLine()->text().startsWith(QStringLiteral("자동 로그인 실패: ")),
                 qPrintable(login->errorLine()->text()));
    }

private:
    bool secretServiceRuns()
    {
        QProcess probe;
        probe.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
        probe.waitForFinished(3000);
        return probe.readAllStandardOutput().contains("boolean true");
    }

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
        const service::Session session = runTask(auth->auth().login(account.kelId, account.password));
        runTask(auth->saveSession(session), 30000);
        return session;
    }

    QTemporaryDir _home;
    QProcess _bus;
    QProcess _keyring;
    ServerProcess _server{{QStringLiteral("--mail-interval"), QStringLiteral("0"), QStringLiteral("--mail-day-limit"),
                           QStringLiteral("1000")}};
    std::unique_ptr<QWidget> _window;
    QString _kelId;
};

QTEST_MAIN(TestStart)
#include "tst_ui_start.moc"

// Sign-up, sign-in and session restore against a real quillo-server.

#include "ServerProcess.h"

#include "CoroTest.h"
#include "diagnostics/Diagnostics.h"
#include "service/AppAuth.h"
#include "service/AuthService.h"
#include "service/SecureStore.h"
#include "service/ServerError.h"
#include "service/ServerStatus.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using namespace quillo;
using namespace quillo::service;
using quillo::test::runTask;

namespace {

// Takes one account through its life on a live server: sign-up with a mailed code, sign-in,
// lock-out, restore of the stored session and, at last, a refused restore. The slots build on each
// other in declaration order: sign-up sets _userId, sign-in writes the session to _store, and the
// restore slots open new AppAuth objects over that same store. Expected failures are compared as
// server codes, and the count of logged entries covers the current slot alone because init clears
// the diagnostics.
int entriesAt(const QString &where)
{
    int count = 0;
    for (const auto &entry : diagnostics::Diagnostics::instance().entries())
        count += entry.where == where;
    return count;
}

// Anything other than a ServerError ends as the fixed text, so a comparison with an expected code
// fails readably instead of letting the exception escape the slot.
QString codeOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ServerError &error) {
        return error.code();
    } catch (...) {
    }
    return QStringLiteral("(no server error)");
}

} // namespace

class TestAuthServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(_server.start(), _server.output().constData());
        _base = _server.baseUrl().toString();
        // Strips every trailing slash, so ServerStatus and each AppAuth opened later share one
        // base without it.
        while (_base.endsWith('/'))
            _base.chop(1);
        ServerStatus::reset();
        ServerStatus::instance().setBaseUrl(_base);
        _store = std::make_shared<MemoryStore>();
        _app = runTask(AppAuth::open(_store, _base, _server.serverKey()));

        // The upper bound is exclusive, so the suffix runs from 100000 to 999998 and has six
        // digits each time.
        const QString suffix = QString::number(QRandomGenerator::global()->bounded(100000, 999999));
        _kelId = "kim_" + suffix;
        _email = "kim" + suffix + "@quillo-mail.kr";
    }

    void init() { diagnostics::Diagnostics::reset(); }

    void signUpWithTheMailedCode()
    {
        AuthService &auth = _app->auth();
        // The id goes in with blanks around it here, while the sign-up below passes it bare.
        runTask(auth.checkId(" " + _kelId + " "));
        runTask(auth.sendCode(_email, "signup"));
        const QString code = mailedCode();
        QVERIFY2(QRegularExpression("^\\d{6}$").match(code).hasMatch(), qPrintable(code));
        // The wrong guess is well formed and cannot equal the mailed code: a mailed 000000 is
        // tried as 111111, any other code as 000000. The right code must still work after this one
        // miss.
        QCOMPARE(codeOf(quillo::test::failureOf(auth.checkCode(_email, "signup", code == "000000" ? "111111" : "000000"))),
                 QStringLiteral("BAD_CODE"));
        runTask(auth.checkCode(_email, "signup", code));

        QString avatar = QStringLiteral("B01");
        const auto characters = runTask(auth.characterList(QStringLiteral("M")));
        if (!characters.isEmpty())
            avatar = characters.first().code;
        const SignupProfile profile{"김철수", QDate(2000, 1, 15), "KR", avatar, "#2F6BD8"};
        const Session session = runTask(auth.signup(code, _email, _password, profile, "", _kelId));
        QVERIFY(!session.userId.isEmpty());
        QCOMPARE(session.username, _kelId);
        QVERIFY(!auth.guestSession());
        // Kept for the later slots, which compare each session they get with this account.
        _userId = session.userId;
        // The id is taken now.
        QCOMPARE(codeOf(quillo::test::failureOf(auth.checkId(_kelId))), QStringLiteral("ID_TAKEN"));
    }

    void signInByMailAndByUserId_data()
    {
        QTest::addColumn<bool>("byMail");
        QTest::newRow("e-mail") << true;
        QTest::newRow("user ID") << false;
    }
    void signInByMailAndByUserId()
    {
        QFETCH(bool, byMail);
        // Upper case and padding must not matter: kim_123456 is sent as KIM_123456 with two blanks
        // before it and one after.
        const QString id = "  " + (byMail ? _email : _kelId).toUpper() + " ";
        const Session session = runTask(_app->auth().login(id, _password));
        QCOMPARE(session.userId, _userId);
        QVERIFY(!session.refreshToken.isEmpty());
        // Both rows save to the same store, and the restore slots start from what is left there.
        runTask(_app->saveSession(session));
    }

    void wrongPasswordThenLockOut()
    {
        // The first miss uses the user ID, the next ones the e-mail, and the last check the user
        // ID again, so the lock has to cover the account and not the name typed.
        const QString first = codeOf(quillo::test::failureOf(_app->auth().login(_kelId, "wrong-pass1")));
        QCOMPARE(first, QStringLiteral("LOGIN_FAILED"));
        QCOMPARE(entriesAt("로그인"), 1);
        QString last;
        std::exception_ptr failure;
        // Stops at the first LOGIN_LOCKED; the slot passes only if the lock comes by the sixth
        // wrong attempt.
        for (int attempt = 2; attempt <= 6 && last != "LOGIN_LOCKED"; ++attempt) {
            failure = quillo::test::failureOf(_app->auth().login(_email, "wrong-pass1"));
            last = codeOf(failure);
        }
        QCOMPARE(last, QStringLiteral("LOGIN_LOCKED"));
        // The code was compared above, so this is a ServerError. Its message must end with the
        // wait in minutes or seconds, as in "3분 뒤에 다시 시도하세요".
        try {
            std::rethrow_exception(failure);
        } catch (const ServerError &error) {
            QVERIFY2(QRegularExpression("\\d+(분|초) 뒤에 다시 시도하세요$").match(error.message()).hasMatch(),
                     qPrintable(error.message()));
        }
        // The right password is refused too while locked.
        QCOMPARE(codeOf(quillo::test::failureOf(_app->auth().login(_kelId, _password))), QStringLiteral("LOGIN_LOCKED"));
    }

    void storedSessionIsRestoredInANewAppAuth()
    {
        // The session stored before the lock-out began.
        auto next = runTask(AppAuth::open(_store, _base, _server.serverKey()));
        QCOMPARE(next->deviceId(), _app->deviceId());
        const auto restored = runTask(next->restore());
        QVERIFY(restored);
        QCOMPARE(restored->userId, _userId);
        // Puts the restored session back into the store, from which the next slot reads its
        // tokens.
        runTask(next->saveSession(*restored));
    }

    void refusedRefreshLeavesTheRestoreMessage()
    {
        auto next = runTask(AppAuth::open(_store, _base, _server.serverKey()));
        const QString token = runTask(_store->read("token")).value();
        const QString refresh = runTask(_store->read("refresh")).value();
        // Logging out revokes the refresh token; logout itself never fails.
        runTask(next->auth().logout(Session::fromTokens(token, refresh)));
        runTask(next->auth().logout(Session::fromTokens(token, refresh)));

        // A refused refresh comes back as an empty result, not an exception; the reason is left in
        // restoreMessage.
        const auto restored = runTask(next->restore());
        QVERIFY(!restored);
        const QString message = next->auth().restoreMessage().value_or(QString());
        QCOMPARE(message, QStringLiteral("자동 로그인이 끊겼습니다. 다시 로그인해 주세요"));
        QCOMPARE(entriesAt("자동 로그인"), 1);

        runTask(next->clearSession());
        QVERIFY(!runTask(next->restore()));
        // Clearing the session must leave the device id, so the next sign-in comes from the same
        // device.
        QVERIFY(runTask(_store->read("device_id")));
    }

private:
    // The newest mail in the server's outbox holds the code.
    QString mailedCode() const
    {
        QDir outbox(_server.dataDir() + "/outbox");
        // QDir::Time sorts the newest first. The fallback texts returned below are not six digits,
        // so the caller's pattern check fails and prints them.
        const QFileInfoList mails = outbox.entryInfoList(QDir::Files, QDir::Time);
        if (mails.isEmpty())
            return QStringLiteral("(no mail)");
        QFile mail(mails.first().filePath());
        mail.open(QIODevice::ReadOnly);
        // The word boundaries demand a run of exactly six digits; an eight-digit number in the
        // mail does not match.
        const auto match = QRegularExpression("\\b(\\d{6})\\b").match(QString::fromUtf8(mail.readAll()));
        return match.hasMatch() ? match.captured(1) : QStringLiteral("(no code)");
    }

    // Declared first and so destroyed last, after _app and _store.
    quillo::test::ServerProcess _server;
    QString _base;
    std::shared_ptr<MemoryStore> _store;
    std::unique_ptr<AppAuth> _app;
    QString _kelId;
    QString _email;
    QString _userId;
    const QString _password = QStringLiteral("pass1234word");
};

QTEST_GUILESS_MAIN(TestAuthServer)
#include "tst_auth_server.moc"

/*
 * Runs the sign-in client against a scripted server and checks both sides: what the caller gets
 * back, and which requests went out with which bodies and headers. Before each test, init() builds
 * a new server and an AuthService pointed at it; the test then scripts answers by path, runs a
 * task to its end and inspects the recorded requests and the diagnostic log. The later tests put
 * AppAuth on top of a secret store and open it more than once over the same store, which stands
 * for restarting the application.
 */
#include "ServiceFixture.h"
#include "TestTokens.h"

#include "CoroTest.h"
#include "diagnostics/Diagnostics.h"
#include "service/AppAuth.h"
#include "service/AuthService.h"
#include "service/SecureStore.h"
#include "service/ServerError.h"
#include "service/ServerStatus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace quillo;
using namespace quillo::service;
using quillo::test::HttpTestServer;
using quillo::test::entriesAt;
using quillo::test::TestResponse;
using quillo::test::makeToken;
using quillo::test::runTask;

namespace {

// The RPC body is the payload's JSON text encoded once more as a JSON string.
QByteArray payloadText(const QByteArray &body)
{
    // QJsonDocument::fromJson() takes an object or an array at the top level, not a bare string,
    // so the body is put in brackets and read back as element 0. The body `"{\"kind\":\"F\"}"`
    // comes out as `{"kind":"F"}`.
    return QJsonDocument::fromJson("[" + body + "]").array().at(0).toString().toUtf8();
}

// Turns a caught failure into a value whose code and texts can be compared. An exception of
// another type becomes a code that no test expects, so the comparison fails and shows it instead
// of the exception escaping from the test.
ServerError serverErrorOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ServerError &error) {
        return error;
    } catch (...) {
    }
    return ServerError("NOT_A_SERVER_ERROR", "", "");
}

} // namespace

class TestAuth : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around every test and every data row, so request counts
    // and log entries start from nothing each time. Debug entries are switched on because the
    // guest session test reads the timing entry of each RPC. The device route is answered here
    // since calls made before sign-in need a guest session first.
    void init()
    {
        _server = test::freshService(true);
        _server->answer("/healthcheck", TestResponse::json(200, "{}"));
        _server->answer("/v2/account/authenticate/device", TestResponse::json(200, test::sessionAnswer("guest", "g")));
        _auth = std::make_unique<AuthService>(_server->baseUrl(), "defaultkey", "vantor-0123456789abcdef0123456789abcdef");
    }
    void cleanup()
    {
        _auth.reset();
        _server.reset();
    }

    // An entry with an `@` travels as the e-mail in the body and leaves the user name empty; one
    // without it travels as the `username` query item and leaves the e-mail empty. Both are
    // trimmed and lower-cased.
    void loginSendsTrimmedLowerCaseId_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("username");
        QTest::newRow("user ID") << "  Kim_01 \t" << "" << "kim_01";
        QTest::newRow("e-mail") << " Kim@Mail.COM " << "kim@mail.com" << "";
    }
    void loginSendsTrimmedLowerCaseId()
    {
        QFETCH(QString, typed);
        QFETCH(QString, email);
        QFETCH(QString, username);
        _server->answer("/v2/account/authenticate/email", TestResponse::json(200, test::sessionAnswer("u-7", "kim_01")));
        const Session session = runTask(_auth->login(typed, " Pass 1234 "));
        QCOMPARE(session.userId, QStringLiteral("u-7"));
        // value(0) gives an empty request when none arrived, so the comparisons below fail in the
        // normal way where an index would be out of range.
        const auto request = _server->requests("/v2/account/authenticate/email").value(0);
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value("email").toString(), email);
        QCOMPARE(body.value("password").toString(), QStringLiteral(" Pass 1234 ")); // as typed
        QCOMPARE(request.query("username"), username);
        // Signing in must never create an account, so a mistyped ID has to be refused by the
        // server.
        QCOMPARE(request.query("create"), QStringLiteral("false"));
    }

    // Statuses 16 and 5, and status 3 with a plain upper-case code, fold into LOGIN_FAILED, so the
    // user is not told whether the ID or the password was wrong. A lock, status 13 and status 7
    // keep what the server said, even when that is a sentence such as `Account banned.` and not a
    // code.
    void loginFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::newRow("16 without a code") << 401 << QByteArray(R"({"code":16,"message":"Invalid credentials."})") << "LOGIN_FAILED";
        QTest::newRow("5 not found") << 404 << QByteArray(R"({"code":5,"message":"User account not found."})") << "LOGIN_FAILED";
        QTest::newRow("3 with an upper-case code") << 400 << QByteArray(R"({"code":3,"message":"BAD_PASSWORD"})") << "LOGIN_FAILED";
        QTest::newRow("locked keeps its code") << 400 << QByteArray(R"({"code":3,"message":"LOGIN_LOCKED:240"})") << "LOGIN_LOCKED";
        QTest::newRow("13 keeps its code") << 500 << QByteArray(R"({"code":13,"message":"SERVER_NOT_READY"})") << "SERVER_NOT_READY";
        QTest::newRow("7 keeps its code") << 403 << QByteArray(R"({"code":7,"message":"Account banned."})") << "Account banned.";
    }
    void loginFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        _server->answer("/v2/account/authenticate/email", TestResponse::json(status, body));
        const ServerError error = serverErrorOf(quillo::test::failureOf(_auth->login("kim_01", "wrong")));
        QCOMPARE(error.code(), code);
        if (code == "LOGIN_FAILED")
            QCOMPARE(error.message(), QStringLiteral("아이디(이메일) 또는 비밀번호가 맞지 않습니다"));
        // The number after the colon is the wait in seconds: 240 becomes 4 minutes in the text,
        // and the code is left as LOGIN_LOCKED without the number.
        if (code == "LOGIN_LOCKED")
            QVERIFY(error.message().contains("4분 뒤에"));
        const auto logged = entriesAt("로그인");
        QCOMPARE(logged.size(), 1);
        QCOMPARE(logged[0].text, code + " " + error.debugText());
        // A server that answers, even with an error, is reachable, so a failed login must not set
        // off a health check.
        QCOMPARE(_server->count("/healthcheck"), 0);
    }

    // The session token ended an hour ago in both rows, so only the refresh token could help, and
    // it is either absent or ten seconds past its end. The result is an empty session, not an
    // exception, and no request is spent on a refresh that cannot succeed.
    void restoreWithoutUsablePairSendsNothing_data()
    {
        QTest::addColumn<QString>("refresh");
        QTest::newRow("empty refresh") << QString();
        QTest::newRow("expired refresh") << makeToken("u", "k", -10);
    }
    void restoreWithoutUsablePairSendsNothing()
    {
        QFETCH(QString, refresh);
        const auto session = runTask(_auth->restore(makeToken("u", "k", -3600), refresh));
        QVERIFY(!session);
        QCOMPARE(_server->count("/v2/account/session/refresh"), 0);
    }

    // The session token is a minute past its end while the refresh token has an hour left. The
    // refresh token goes in the body, and the call is authorised with Basic, not with the expired
    // session token as Bearer.
    void restoreRefreshesTheSession()
    {
        _server->answer("/v2/account/session/refresh", TestResponse::json(200, test::sessionAnswer("u-9", "park")));
        const QString refresh = makeToken("u-9", "park", 3600);
        const auto session = runTask(_auth->restore(makeToken("u-9", "park", -60), refresh));
        QVERIFY(session);
        QCOMPARE(session->username, QStringLiteral("park"));
        QVERIFY(!session->isExpired());
        const auto request = _server->requests("/v2/account/session/refresh").value(0);
        QVERIFY(request.header("authorization").startsWith("Basic "));
        QCOMPARE(QJsonDocument::fromJson(request.body).object().value("token").toString(), refresh);
    }

    // A refusal by the server is an ordinary outcome here: restore() returns no session and does
    // not throw, and the reason is left in restoreMessage() for the caller to show.
    void refusedRestoreKeepsTheReason()
    {
        _server->answer("/v2/account/session/refresh",
                        TestResponse::json(401, R"({"code":16,"message":"Refresh token invalid or expired."})"));
        const auto session = runTask(_auth->restore(makeToken("u", "k", -60), makeToken("u", "k", 3600)));
        QVERIFY(!session);
        // The user reads why in Korean; the service's status and words go to the log only.
        QCOMPARE(_auth->restoreMessage().value_or(""), QStringLiteral("자동 로그인이 끊겼습니다. 다시 로그인해 주세요"));
        const auto logged = entriesAt("자동 로그인");
        QCOMPARE(logged.size(), 1);
        QCOMPARE(logged[0].kind, diagnostics::DiagKind::error);
        QCOMPARE(logged[0].text, QStringLiteral("자동 로그인이 끊겼습니다 (서버 응답 16: Refresh token invalid or expired.)"));
    }

    // Unlike an expired token, an unreadable one makes restore() fail. `garbage` has no parts at
    // all; `gar.ba.ge` has three, but the middle one does not decode to JSON. The second call
    // pairs it with a session token that is still valid, so the refresh token alone causes the
    // failure.
    void undecodableStoredTokenFailsWithoutRequest()
    {
        QVERIFY(quillo::test::failureOf(_auth->restore("garbage", makeToken("u", "k", 3600))));
        QVERIFY(quillo::test::failureOf(_auth->restore(makeToken("u", "k", 60), "gar.ba.ge")));
        QCOMPARE(_server->count("/v2/account/session/refresh"), 0);
    }

    // Calls made before sign-up run under a guest session obtained with the device ID. It is
    // created on first use and shared by later calls, so two ID checks cost one device sign-in.
    void guestSessionIsMadeOnceAndRenewedNearExpiry()
    {
        _server->answer("/v2/rpc/auth_check_id", TestResponse::json(200, R"({"id":"auth_check_id"})"));
        runTask(_auth->checkId("  kim_01 "));
        runTask(_auth->checkId("lee_02"));
        QCOMPARE(_server->count("/v2/account/authenticate/device"), 1);
        const auto device = _server->requests("/v2/account/authenticate/device").value(0);
        QCOMPARE(device.query("create"), QStringLiteral("true"));
        QCOMPARE(QJsonDocument::fromJson(device.body).object().value("id").toString(),
                 QStringLiteral("vantor-0123456789abcdef0123456789abcdef"));
        const auto rpc = _server->requests("/v2/rpc/auth_check_id").value(0);
        QVERIFY(rpc.body.startsWith('"'));
        // The padded input arrives trimmed. The whole payload is compared as bytes, so an extra
        // field would fail the test too.
        QCOMPARE(payloadText(rpc.body), QByteArray(R"({"kelId":"kim_01"})"));
        QCOMPARE(rpc.header("authorization"), "Bearer " + _auth->guestSession()->token.toUtf8());
        const auto debug = entriesAt("RPC auth_check_id");
        QCOMPARE(debug.size(), 2);
        // The duration varies from run to run, so only its form is matched. The words in
        // parentheses mark a call made before sign-up, under the guest session.
        QVERIFY2(QRegularExpression("^\\d+ms \\(가입 전\\)$").match(debug[0].text).hasMatch(), qPrintable(debug[0].text));

        // A guest session that ends within a minute is renewed first.
        _server->answer("/v2/account/authenticate/device", TestResponse::json(200, test::sessionAnswer("guest", "g", 30)));
        // The new service starts without a guest session and is handed tokens that live 30
        // seconds, under the one-minute margin. Each of its three checks therefore signs in again:
        // 1 earlier sign-in plus 3 gives the 4 counted below.
        _auth = std::make_unique<AuthService>(_server->baseUrl(), "defaultkey", "vantor-x");
        runTask(_auth->checkId("a_1234"));
        runTask(_auth->checkId("b_1234"));
        runTask(_auth->checkId("c_1234"));
        QCOMPARE(_server->count("/v2/account/authenticate/device"), 4);
    }

    // An RPC error keeps the server's own code, unlike a login error that may be folded into
    // LOGIN_FAILED. The log entry holds the code followed by the debug text with the status, and
    // the e-mail and the six digits are sent trimmed.
    void rpcFailureReachesTheCallerAsServerError()
    {
        _server->answer("/v2/rpc/auth_check_code", TestResponse::json(400, R"({"code":3,"message":"BAD_CODE"})"));
        const ServerError error = serverErrorOf(quillo::test::failureOf(_auth->checkCode(" a@b.kr ", "signup", " 123456 ")));
        QCOMPARE(error.code(), QStringLiteral("BAD_CODE"));
        QCOMPARE(entriesAt("RPC auth_check_code").value(0).text, QStringLiteral("BAD_CODE 서버 응답 3: BAD_CODE"));
        QCOMPARE(payloadText(_server->requests("/v2/rpc/auth_check_code").value(0).body),
                 QByteArray(R"({"email":"a@b.kr","purpose":"signup","code":"123456"})"));
    }

    // Signing up takes two steps: the RPC, sent under a guest session, creates the account, then
    // an e-mail login fetches the real session. Once that has worked the guest session is dropped,
    // so later calls cannot go out under it.
    void signupDropsTheGuestAndSignsIn()
    {
        _server->answer("/v2/rpc/auth_signup", TestResponse::json(200, R"({"id":"auth_signup","payload":"{}"})"));
        _server->answer("/v2/account/authenticate/email", TestResponse::json(200, test::sessionAnswer("new", "kim_01")));
        SignupProfile profile{" 김 ", QDate(2001, 3, 9), "KR", "B01", "gold"};
        const Session session = runTask(_auth->signup(" 123456 ", " Kim@Mail.kr ", "pass1234", profile, "", " kim_01 "));
        QCOMPARE(session.userId, QStringLiteral("new"));
        QVERIFY(!_auth->guestSession());
        const QByteArray payload = payloadText(_server->requests("/v2/rpc/auth_signup").value(0).body);
        // Comparing bytes also fixes the order of the fields. The e-mail is trimmed but keeps its
        // capitals here, while the login that follows sends it in lower case; the birth date goes
        // out as year, month and day.
        QCOMPARE(payload, QByteArray(R"({"email":"Kim@Mail.kr","code":"123456","password":"pass1234","kelId":"kim_01",)"
                                     R"("nickname":"김","birth":"2001-03-09","country":"KR","avatar":"B01","bubble":"gold",)"
                                     R"("referrer":"","agree":true})"));
        const QJsonObject login = QJsonDocument::fromJson(_server->requests("/v2/account/authenticate/email").value(0).body).object();
        QCOMPARE(login.value("email").toString(), QStringLiteral("kim@mail.kr"));
    }

    // The answer carries its payload as JSON text inside a string. C02 stays ahead of C01, so the
    // list is not sorted; a missing `ver` reads as 1; and the third item is left out because it
    // has no code, which is why two remain of three.
    void characterListKeepsServerOrder()
    {
        _server->answer("/v2/rpc/character_list",
                        TestResponse::json(200, QJsonDocument(QJsonObject{{"payload", R"({"items":[{"code":"C02","kind":"F","ver":3},{"code":"C01","kind":"F"},{"kind":"F"}]})"}}).toJson()));
        const auto list = runTask(_auth->characterList(QStringLiteral("F")));
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].code, QStringLiteral("C02"));
        QCOMPARE(list[0].ver, 3);
        QCOMPARE(list[1].ver, 1);
        QCOMPARE(payloadText(_server->requests("/v2/rpc/character_list").value(0).body), QByteArray(R"({"kind":"F"})"));
    }

    void avatarUploadGoesToTheHandedOutPath_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("upload path") << "/upload/avatar/av1" << true;
        QTest::newRow("not a path on this host") << "@127.0.0.2/upload" << false;
    }
    void avatarUploadGoesToTheHandedOutPath()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        const QJsonObject answer{{"url", url}, {"id", "av1"}};
        _server->answer("/v2/rpc/avatar_upload",
                        TestResponse::json(200, QJsonDocument(QJsonObject{{"payload", QString::fromUtf8(QJsonDocument(answer).toJson())}}).toJson()));
        // An upload is answered with 204 and no body, which must count as success.
        _server->answer("/upload/avatar/av1", {204, "", "text/plain"});
        if (accepted) {
            // The value returned for use as an avatar is built from the `id` in the RPC answer:
            // `av1` becomes `p:av1`.
            QCOMPARE(runTask(_auth->uploadAvatar(QByteArray(500, 'j'))), QStringLiteral("p:av1"));
            QCOMPARE(_server->requests("/upload/avatar/av1").value(0).header("content-type"), QByteArray("image/jpeg"));
        } else {
            QVERIFY(quillo::test::failureOf(_auth->uploadAvatar(QByteArray(500, 'j'))));
            QCOMPARE(_server->count("/upload/avatar/av1"), 0);
        }
    }

    void logoutNeverFails()
    {
        _server->answer("/v2/session/logout", TestResponse::silence());
        const Session session = Session::fromTokens(makeToken("u", "k", 600), makeToken("u", "k", 6000));
        // The logout time-out is 15 s; a server that is gone must not fail it either.
        AuthService gone(HttpTestServer::deadUrl(), "defaultkey", "vantor-x");
        // The limit given to runTask() is longer than the client's own time-out, so the client's
        // time-out can run out first and be absorbed. Nothing may be logged under the sign-in
        // heading either.
        runTask(gone.logout(session), 20000);
        QCOMPARE(entriesAt("로그인").size(), 0);
    }

    // Follows one store through several lives of the application. The device ID is made at the
    // first open and outlasts both a restart and a sign-out; the session outlasts the restart but
    // not the sign-out.
    void appAuthKeepsDeviceIdAndSession()
    {
        auto store = std::make_shared<MemoryStore>();
        auto first = runTask(AppAuth::open(store, _server->baseUrl(), "defaultkey"));
        QVERIFY2(QRegularExpression("^vantor-[0-9a-f]{32}$").match(first->deviceId()).hasMatch(), qPrintable(first->deviceId()));
        QVERIFY(!runTask(first->restore()));

        const Session session = Session::fromTokens(makeToken("u-1", "kim", 60), makeToken("u-1", "kim", 3600));
        runTask(first->saveSession(session));
        QCOMPARE(runTask(store->read("token")).value_or(""), session.token);

        _server->answer("/v2/account/session/refresh", TestResponse::json(200, test::sessionAnswer("u-1", "kim")));
        // A second AppAuth over the same store knows only what the first one wrote there, as after
        // a restart.
        auto second = runTask(AppAuth::open(store, _server->baseUrl(), "defaultkey"));
        QCOMPARE(second->deviceId(), first->deviceId());
        const auto restored = runTask(second->restore());
        QVERIFY(restored);
        QCOMPARE(restored->userId, QStringLiteral("u-1"));

        runTask(second->clearSession());
        QVERIFY(!runTask(store->read("token")));
        QCOMPARE(runTask(store->read("device_id")).value_or(""), first->deviceId());
        QVERIFY(!runTask(second->restore()));
        // Still the one request from the successful restore: with the session cleared there is
        // nothing to send.
        QCOMPARE(_server->count("/v2/account/session/refresh"), 1);

        // A stored empty refresh token is no stored session.
        runTask(store->write("service", _server->baseUrl()));
        // The service address is written back along with the tokens because clearSession() removed
        // it. Without it the restore would be refused for lacking a service, and the empty refresh
        // token would never be tested.
        runTask(store->write("token", session.token));
        runTask(store->write("refresh", ""));
        QVERIFY(!runTask(second->restore()));
        QCOMPARE(_server->count("/v2/account/session/refresh"), 1);
    }

    // A stored session is resumed only by a build that talks to the service it came from: its
    // tokens never reach another service, nor any when the service was not noted with them.
    void storedSessionBelongsToItsService()
    {
        auto store = std::make_shared<MemoryStore>();
        const Session session = Session::fromTokens(makeToken("u-2", "lee", 600), makeToken("u-2", "lee", 3600));
        auto here = runTask(AppAuth::open(store, _server->baseUrl(), "defaultkey"));
        runTask(here->saveSession(session));
        QCOMPARE(runTask(store->read("service")).value_or(""), _server->baseUrl());

        HttpTestServer elsewhere;
        elsewhere.answer("/v2/account/session/refresh", TestResponse::json(200, test::sessionAnswer("u-2", "lee")));
        // Same store, different base URL: neither restore() nor stored() may hand out the session,
        // although its tokens are still valid.
        auto there = runTask(AppAuth::open(store, elsewhere.baseUrl(), "defaultkey"));
        QVERIFY(!runTask(there->restore()));
        QVERIFY(!runTask(there->stored()));
        QCOMPARE(elsewhere.count("/v2/account/session/refresh"), 0);

        // Removes only the note of the service and leaves the tokens, so even the AppAuth that
        // saved them has to refuse them.
        runTask(store->remove("service"));
        QVERIFY(!runTask(here->restore()));
        QVERIFY(!runTask(here->stored()));
        QCOMPARE(_server->count("/v2/account/session/refresh"), 0);

        _server->answer("/v2/account/session/refresh", TestResponse::json(200, test::sessionAnswer("u-2", "lee")));
        runTask(here->saveSession(session));
        QVERIFY(runTask(here->stored()));
        QCOMPARE(runTask(here->restore()).value_or(Session()).userId, QStringLiteral("u-2"));
        // The session token still had ten minutes left, yet restore() made a refresh request: a
        // resumed session is renewed whether or not the old token has run out.
        QCOMPARE(_server->count("/v2/account/session/refresh"), 1);
        runTask(here->clearSession());
        QVERIFY(!runTask(store->read("service")));
    }

    // The local history's key: only where the platform keeps secrets; one per account, the same
    // on every sign-in until it is renewed or forgotten.
    void historyKeyNeedsAPlatformStore()
    {
        // A plain MemoryStore reports that it does not persist, so no key is handed out and none
        // is written. Passing `true` below makes it pose as a platform store, which lets the test
        // run without a real one.
        auto memory = std::make_shared<MemoryStore>();
        auto volatileAuth = runTask(AppAuth::open(memory, _server->baseUrl(), "defaultkey"));
        QVERIFY(!runTask(volatileAuth->historyKey("u-1")));
        QVERIFY(!runTask(memory->read("history_key.u-1")));

        auto platform = std::make_shared<MemoryStore>(true);
        auto auth = runTask(AppAuth::open(platform, _server->baseUrl(), "defaultkey"));
        const QByteArray key = runTask(auth->historyKey("u-1")).value_or(QByteArray());
        QCOMPARE(key.size(), 32);
        QCOMPARE(runTask(auth->historyKey("u-1")).value_or(QByteArray()), key);
        auto later = runTask(AppAuth::open(platform, _server->baseUrl(), "defaultkey"));
        // Opened anew over the same store, so the key must have come from there and not from the
        // memory of `auth`.
        QCOMPARE(runTask(later->historyKey("u-1")).value_or(QByteArray()), key);
        const QByteArray other = runTask(auth->historyKey("u-2")).value_or(QByteArray());
        QCOMPARE(other.size(), 32);
        QVERIFY(other != key);

        // Renewing replaces the stored key: later calls return the new one, and the old one can no
        // longer be had from the store.
        const QByteArray renewed = runTask(auth->renewHistoryKey("u-1")).value_or(QByteArray());
        QCOMPARE(renewed.size(), 32);
        QVERIFY(renewed != key);
        QCOMPARE(runTask(auth->historyKey("u-1")).value_or(QByteArray()), renewed);
        runTask(auth->forgetHistoryKey("u-1"));
        QVERIFY(!runTask(platform->read("history_key.u-1")));
        // Keys are stored under the account's ID, so forgetting the key of one account leaves the
        // other's as it was.
        QCOMPARE(runTask(auth->historyKey("u-2")).value_or(QByteArray()), other);
        // Clearing the session leaves the key: the history is the account's, not the session's.
        runTask(auth->clearSession());
        QCOMPARE(runTask(auth->historyKey("u-2")).value_or(QByteArray()), other);
    }

    // get() builds the shared AppAuth on first use and then returns the same pointer.
    // resetInstance() sets the store and address it is built from, so the test never touches the
    // platform's own store.
    void sharedAppAuthIsMadeOnce()
    {
        auto store = std::make_shared<MemoryStore>();
        AppAuth::resetInstance(store, _server->baseUrl(), "defaultkey");
        AppAuth *first = runTask(AppAuth::get());
        QCOMPARE(runTask(AppAuth::get()), first);
        QCOMPARE(first->auth().baseUrl(), _server->baseUrl());
        QCOMPARE(runTask(store->read("device_id")).value_or(""), first->deviceId());
        // Reset over the same store: the next instance must take the device ID already there and
        // not make another.
        AppAuth::resetInstance(store, _server->baseUrl(), "defaultkey");
        AppAuth *again = runTask(AppAuth::get());
        QCOMPARE(again->deviceId(), runTask(store->read("device_id")).value_or(""));
        // Lets go of this test's store and server address, which the shared instance would
        // otherwise carry into later tests.
        AppAuth::resetInstance();
    }

    void deviceIdsAreRandom()
    {
        QSet<QString> ids;
        for (int i = 0; i < 50; ++i)
            ids.insert(makeDeviceId());
        QCOMPARE(ids.size(), 50);
        // A prefix of 7 characters and 32 hexadecimal digits make 39.
        QCOMPARE(makeDeviceId().size(), 39);
    }

    // When the platform store cannot be reached, KeychainStore carries on in memory: values can be
    // written, read and removed as usual, but they last only as long as the process.
    void missingPlatformStoreKeepsTheSessionInMemory()
    {
#if defined(Q_OS_WIN)
        QSKIP("Windows' credential store cannot be taken away from a test");
#endif
        // No session bus: the platform store cannot be reached.
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillo-test-bus");
        auto store = std::make_shared<KeychainStore>("QuilloTest");
        runTask(store->write("token", "t-1"), 30000);
        runTask(store->write("refresh", "r-1"), 30000);
        QVERIFY(store->usingMemory());
        QVERIFY(!store->persistent()); // so no history is kept on disk
        QCOMPARE(runTask(store->read("token"), 30000).value_or(""), QStringLiteral("t-1"));
        runTask(store->remove("token"), 30000);
        QVERIFY(!runTask(store->read("token"), 30000));
        const auto logged = entriesAt("보안 저장소");
        // Five operations ran without a platform store, yet the user is told once, and as
        // information, not as an error.
        QCOMPARE(logged.size(), 1);
        QCOMPARE(logged[0].kind, diagnostics::DiagKind::info);
        QVERIFY(logged[0].text.contains("자동 로그인이 꺼집니다"));
        // The environment belongs to the whole process, so the old address is put back for the
        // tests that follow. An empty value is treated like an unset one.
        if (bus.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    }

private:
    std::unique_ptr<HttpTestServer> _server;
    // Declared after the server, so it is also destroyed before it, the order cleanup() follows
    // explicitly.
    std::unique_ptr<AuthService> _auth;
};

// The guiless main creates a QCoreApplication: sockets and timers get their event loop, and no
// display is needed.
QTEST_GUILESS_MAIN(TestAuth)
#include "tst_auth.moc"

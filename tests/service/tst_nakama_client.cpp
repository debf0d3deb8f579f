/*
 * Runs NakamaClient against an HTTP server living in the same process and checks both the requests
 * it sends and the values or exceptions it hands back. A test sets an answer for a path, drives
 * the client's coroutine to its end with runTask, then inspects the recorded request, the result
 * or the type of the exception. Server and client are rebuilt around every test, so answers and
 * recorded requests do not carry over from one to the next.
 */
#include "HttpTestServer.h"
#include "TestTokens.h"

#include "CoroTest.h"
#include "diagnostics/Failures.h"
#include "service/NakamaClient.h"
#include "service/ServerError.h"
#include "service/Session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace quillo;
using namespace quillo::service;
using quillo::test::HttpTestServer;
using quillo::test::TestResponse;
using quillo::test::makeToken;
using quillo::test::runTask;

namespace {

// Names the way a row of badAnswersFailCleanly must end: Session means a normal return, the others
// stand for one catch branch each.
enum class Outcome { Session, BadResponse, Token, Response };

} // namespace

// Outcome is used as a test data column, which goes through Qt's meta-type system. The macro
// specialises a Qt template, so it stays at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Outcome)

class TestNakamaClient : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, and again before each row of a data-driven
    // one.
    void init()
    {
        // The client is built from the server's base URL, so the server is created and started
        // first.
        _server = std::make_unique<HttpTestServer>();
        _server->start();
        _client = std::make_unique<NakamaClient>(_server->baseUrl(), "0123456789abcdef0123456789abcdef");
    }
    void cleanup()
    {
        // The client goes first, while the server it talks to still exists.
        _client.reset();
        _server.reset();
    }

    void requestsCarryAuthorisationAndSnakeCase()
    {
        _server->answer("/v2/account/authenticate/email", TestResponse::json(200, test::sessionAnswer("u-1", "kim")));
        _server->answer("/v2/session/logout", TestResponse::json(200, "{}"));
        const Session session = runTask(_client->authenticateEmail("", "pw 1", "kim", false, 5000));
        runTask(_client->sessionLogout(session, 5000));

        // value(0) yields an empty record if no request arrived, so the comparisons below fail
        // instead of reading out of range.
        const auto auth = _server->requests("/v2/account/authenticate/email").value(0);
        QCOMPARE(auth.method, QByteArray("POST"));
        // The key given to the constructor is the user name of Basic authentication and the
        // password is empty, hence the trailing colon before encoding.
        QCOMPARE(auth.header("authorization"),
                 "Basic " + QByteArray("0123456789abcdef0123456789abcdef:").toBase64());
        QCOMPARE(auth.query("create"), QStringLiteral("false"));
        QCOMPARE(auth.query("username"), QStringLiteral("kim"));
        // The email passed in was empty, and the body must then leave the field out rather than
        // send an empty string.
        QCOMPARE(QJsonDocument::fromJson(auth.body).object(), (QJsonObject{{"password", "pw 1"}}));

        const auto logout = _server->requests("/v2/session/logout").value(0);
        QCOMPARE(logout.header("authorization"), "Bearer " + session.token.toUtf8());
        QCOMPARE(QJsonDocument::fromJson(logout.body).object(),
                 (QJsonObject{{"token", session.token}, {"refresh_token", session.refreshToken}}));
    }

    void queryValuesKeepTheirPlusSigns()
    {
        // Nakama's cursors are base64: a '+' sent as it is reaches the server as a blank.
        _server->answer("/v2/friend", TestResponse::json(200, "{}"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("cursor"), QStringLiteral("a+b/c="));
        runTask(_client->call("GET", QStringLiteral("/v2/friend"), query, QStringLiteral("token"), std::nullopt, 5000));
        const auto sent = _server->requests("/v2/friend").value(0);
        // The raw target must not hold a '+', while the decoded value below must equal the
        // original. Together they rule out both missing and double encoding.
        QVERIFY2(!sent.target.contains('+'), sent.target.constData());
        QCOMPARE(sent.query(QStringLiteral("cursor")), QStringLiteral("a+b/c="));
    }

    void sessionIsReadFromTheTokens()
    {
        const QDateTime expiry = QDateTime::currentDateTimeUtc().addSecs(7200);
        const QString token = makeToken("6f1c-uid", "kim", expiry);
        const Session session = Session::fromTokens(token, makeToken("6f1c-uid", "kim", 86400));
        QCOMPARE(session.userId, QStringLiteral("6f1c-uid"));
        QCOMPARE(session.username, QStringLiteral("kim"));
        // The clock reading behind expiry includes milliseconds, so only whole seconds are
        // compared.
        QCOMPARE(session.expiresAt.toSecsSinceEpoch(), expiry.toSecsSinceEpoch());
        QVERIFY(!session.isExpired());
        QVERIFY(!session.expiresWithin(60));
        // The token lasts 7200 seconds: outside a window of 60, inside one of 7300.
        QVERIFY(session.expiresWithin(7300));
        QVERIFY(!session.isRefreshExpired());
        QVERIFY(Session::fromTokens(makeToken("u", "k", 30), "").expiresWithin(60));
    }

    void rpcPayloadTravelsAsJsonText()
    {
        _server->answer("/v2/rpc/chat_list", TestResponse::json(200, "{\"id\":\"chat_list\",\"payload\":\"{\\\"rooms\\\":[1]}\"}"));
        // An answer without a payload field is valid and must come back as an empty object.
        _server->answer("/v2/rpc/quiet", TestResponse::json(200, R"({"id":"quiet"})"));
        const Session session = Session::fromTokens(makeToken("u", "k", 600), "");
        const QJsonObject answer = runTask(_client->rpc(session, "chat_list", QJsonObject{{"since", 0}}, 5000));
        QCOMPARE(answer, (QJsonObject{{"rooms", QJsonArray{1}}}));
        // The payload is encoded twice: {"since":0} becomes text, and that text is sent as one
        // quoted JSON string. The answer above is unpacked the same way in reverse.
        QCOMPARE(_server->requests("/v2/rpc/chat_list").value(0).body, QByteArray("\"{\\\"since\\\":0}\""));
        QCOMPARE(runTask(_client->rpc(session, "quiet", {}, 5000)), QJsonObject());
    }

    void errorAnswersCarryCodeAndMessage()
    {
        _server->answer("/v2/account/session/refresh",
                        TestResponse::json(401, R"({"code":16,"message":"Refresh token invalid or expired.","details":[]})"));
        try {
            runTask(_client->sessionRefresh("r", 5000));
            QFAIL("refresh should fail");
        } catch (const ResponseError &error) {
            QCOMPARE(error.httpStatus(), 401);
            // The code in the body, 16, takes precedence over the HTTP status 401.
            QCOMPARE(error.statusCode(), 16);
            QCOMPARE(error.message().value_or(""), QStringLiteral("Refresh token invalid or expired."));
        }
    }

    void badAnswersFailCleanly_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Outcome>("outcome");
        const QByteArray good = test::sessionAnswer("u-1", "kim");
        QTest::newRow("well formed") << 200 << good << Outcome::Session;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>hello</html>") << Outcome::BadResponse;
        QTest::newRow("JSON array") << 200 << QByteArray("[1,2]") << Outcome::BadResponse;
        QTest::newRow("no token") << 200 << QByteArray(R"({"refresh_token":"x"})") << Outcome::BadResponse;
        QTest::newRow("token of wrong type") << 200 << QByteArray(R"({"token":42})") << Outcome::BadResponse;
        // The token itself is well formed here, so the object in place of the refresh token is
        // what gets the answer rejected.
        QTest::newRow("refresh of wrong type")
            << 200
            << QJsonDocument(QJsonObject{{"token", makeToken("u", "k", 60)}, {"refresh_token", QJsonObject()}}).toJson()
            << Outcome::BadResponse;
        // The JSON around it is fine and the token is a string, so the failure belongs to the
        // token and not to the answer.
        QTest::newRow("token that does not decode") << 200 << QByteArray(R"({"token":"abc.%%%.def"})") << Outcome::Token;
        QTest::newRow("token without expiry")
            << 200 << QByteArray(R"({"token":"eyJhIjoxfQ.eyJ1aWQiOiJ1In0.c2ln"})") << Outcome::Token;
        QTest::newRow("oversized body") << 200 << QByteArray(9 * 1024 * 1024, ' ') << Outcome::BadResponse;
        // An error status without a JSON body counts as a transport failure, not as an error
        // reported by Nakama.
        QTest::newRow("error page of a proxy") << 502 << QByteArray("<html>Bad Gateway</html>") << Outcome::BadResponse;
        QTest::newRow("error with code of wrong type")
            << 400 << QByteArray(R"({"code":"three","message":"BAD_ID"})") << Outcome::Response;
    }
    void badAnswersFailCleanly()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Outcome, outcome);
        _server->answer("/v2/account/authenticate/device", TestResponse::json(status, body));
        std::optional<Session> session;
        try {
            // Whichever way the call ends, the branch reached compares itself with the row's
            // expected outcome, so a wrong exception type fails just like a wrong result.
            session = runTask(_client->authenticateDevice("vantor-0123", true, 5000));
            QCOMPARE(outcome, Outcome::Session);
            QCOMPARE(session->userId, QStringLiteral("u-1"));
        } catch (const diagnostics::TransportError &error) {
            QCOMPARE(outcome, Outcome::BadResponse);
            QCOMPARE(error.kind(), diagnostics::TransportError::Kind::BadResponse);
        } catch (const TokenError &) {
            QCOMPARE(outcome, Outcome::Token);
        } catch (const ResponseError &error) {
            QCOMPARE(outcome, Outcome::Response);
            // A code that is no number is dropped, and statusCode() falls back to the HTTP status,
            // 400. ServerError then takes its textual code from the message.
            QVERIFY(!error.code());
            QCOMPARE(error.statusCode(), 400);
            QCOMPARE(ServerError::from(error).code(), QStringLiteral("BAD_ID"));
        }
    }

    void rpcPayloadThatIsNoObjectFails_data()
    {
        // The three rows fail at different steps: text that does not parse, text that parses to an
        // array, and a payload that is not text at all.
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("payload not JSON") << QByteArray(R"({"payload":"nope"})");
        QTest::newRow("payload an array") << QByteArray(R"({"payload":"[1]"})");
        QTest::newRow("payload a number") << QByteArray(R"({"payload":5})");
    }
    void rpcPayloadThatIsNoObjectFails()
    {
        QFETCH(QByteArray, answer);
        _server->answer("/v2/rpc/x", TestResponse::json(200, answer));
        const Session session = Session::fromTokens(makeToken("u", "k", 600), "");
        try {
            runTask(_client->rpc(session, "x", {}, 5000));
            QFAIL("should fail");
        } catch (const diagnostics::TransportError &error) {
            QCOMPARE(error.kind(), diagnostics::TransportError::Kind::BadResponse);
        }
    }

    void timeOutAbortsTheRequest()
    {
        _server->answer("/v2/account/authenticate/device", TestResponse::silence());
        QElapsedTimer clock;
        clock.start();
        try {
            // No answer comes, so the limit of 300 ms is what ends the call.
            runTask(_client->authenticateDevice("vantor-0123", true, 300));
            QFAIL("should time out");
        } catch (const diagnostics::TransportError &error) {
            QVERIFY(error.isTimeout());
        }
        // The client must also drop its connection, not just stop waiting. The server learns of
        // that through the event loop, hence the polling for up to two seconds.
        QTRY_COMPARE_WITH_TIMEOUT(_server->closedByPeer(), 1, 2000);
    }

    void lateAnswerAfterTimeOutIsIgnored()
    {
        auto late = TestResponse::json(200, test::sessionAnswer("u-1", "kim"));
        // The answer is due at 600 ms, well after the 200 ms limit. Spinning for another 800 ms
        // lets it fall due while the client is still alive.
        late.delayMs = 600;
        _server->answer("/v2/account/authenticate/device", late);
        QVERIFY(quillo::test::failureOf(_client->authenticateDevice("vantor-0123", true, 200)));
        quillo::test::spin(800);
        // The client still works for the next request.
        _server->answer("/v2/account/authenticate/device", TestResponse::json(200, test::sessionAnswer("u-2", "lee")));
        // Getting u-2 shows that the result belongs to the second request and not to the late
        // answer for u-1.
        QCOMPARE(runTask(_client->authenticateDevice("vantor-0123", true, 2000)).userId, QStringLiteral("u-2"));
    }

private:
    // Declared before the client so that, members being destroyed in reverse order, the server
    // outlives it here too.
    std::unique_ptr<HttpTestServer> _server;
    std::unique_ptr<NakamaClient> _client;
};

// Supplies a main() with a QCoreApplication, enough for networking without a display. The moc
// output is included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestNakamaClient)
#include "tst_nakama_client.moc"

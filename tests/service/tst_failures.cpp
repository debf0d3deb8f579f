/*
 * Follows a failure from the call that raised it to the text the user reads and the entry the log
 * keeps. The tests build errors by hand or provoke them through failedCall, which sends a real
 * HTTP request to a scripted server and hands the outcome to failRequest; they then check the
 * code, the log entry under the name given to failRequest, and what errorText makes of it.
 * Preferences, service status and log are shared by the whole process. So the preferences are
 * loaded once before any test, and init puts a new server and the plain display mode in place
 * before each data row.
 */
#include "ServiceFixture.h"

#include "CoroTest.h"
#include "ServerProcess.h"
#include "diagnostics/Diagnostics.h"
#include "diagnostics/Failures.h"
#include "prefs/AppPrefs.h"
#include "service/ErrorText.h"
#include "service/FailRequest.h"
#include "service/NakamaClient.h"
#include "service/ServerError.h"
#include "service/ServerStatus.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <stdexcept>

using namespace quillo;
using namespace quillo::service;
using quillo::test::HttpTestServer;
using quillo::test::entriesAt;
using quillo::test::TestResponse;
using quillo::test::runTask;

namespace {

// A failed REST call to `path`, passed through failRequest; yields what failRequest threw.
std::exception_ptr failedCall(const QString &base, const QString &path, int timeoutMs)
{
    // The coroutine lambda captures nothing and takes its inputs by value. Parameters are copied
    // into the coroutine frame and survive each suspension, while captures would live only as long
    // as the lambda object.
    auto flow = [](QString base, QString path, int timeoutMs) -> QCoro::Task<> {
        // The client is a local of the coroutine, so it lives in the frame until failRequest is
        // through with the failure.
        NakamaClient client(base, "defaultkey");
        std::exception_ptr failure;
        try {
            co_await client.call("POST", path, {}, "token", QJsonValue(QJsonObject()), timeoutMs);
        } catch (...) {
            // C++ forbids co_await inside a catch block, so the exception is parked here and
            // failRequest is awaited after the block.
            failure = std::current_exception();
        }
        // What failRequest throws is not caught here. It leaves the coroutine and is what
        // failureOf returns to the test.
        co_await failRequest("RPC test", failure, base);
    };
    // The 20 seconds cover the whole flow: the request may use up timeoutMs, and a transport
    // failure is followed by a health check.
    return quillo::test::failureOf(flow(base, path, timeoutMs), 20000);
}

} // namespace

// Qt runs init and cleanup around each data row, so every row of the tables below starts with its
// own server.
class TestFailures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Preferences go to a temporary file, so the tests neither read nor change the settings of
        // the person running them.
        QVERIFY(_dir.isValid());
        // Has to come before init, which already uses the loaded instance.
        runTask(prefs::AppPrefs::load(_dir.filePath("prefs.ini")));
    }
    void init()
    {
        _server = test::freshService();
        // A row that switched the detail on would otherwise add the "[상세]" line to texts that
        // later rows compare exactly.
        runTask(prefs::AppPrefs::instance().setDevDetail(false));
    }
    void cleanup() { _server.reset(); }

    void serverErrorFromAnswer_data()
    {
        // This is the status number inside the service's answer, not the HTTP status, which the
        // test fixes at 400.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message"); // "<none>" for an answer without one
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("shown");
        const QString locked = QStringLiteral("비밀번호를 5번 틀려 잠시 로그인할 수 없습니다. %1 뒤에 다시 시도하세요");
        // The wait is shown in whole minutes from 60 seconds on and in seconds below that: 240
        // gives 4분, 45 gives 45초.
        QTest::newRow("locked 240 s") << 3 << "LOGIN_LOCKED:240" << "LOGIN_LOCKED" << "240" << locked.arg("4분");
        QTest::newRow("locked 45 s") << 3 << "LOGIN_LOCKED:45" << "LOGIN_LOCKED" << "45" << locked.arg("45초");
        QTest::newRow("locked 60 s") << 3 << "LOGIN_LOCKED:60" << "LOGIN_LOCKED" << "60" << locked.arg("1분");
        // Minutes are rounded up, so 61 seconds read as 2분 and nobody is told to come back too
        // early.
        QTest::newRow("locked 61 s") << 3 << "LOGIN_LOCKED:61" << "LOGIN_LOCKED" << "61" << locked.arg("2분");
        // With no number after the code the text falls back to 3분. The next row does the same for
        // "soon", which is no number but is still kept as the detail.
        QTest::newRow("locked no detail") << 3 << "LOGIN_LOCKED" << "LOGIN_LOCKED" << "" << locked.arg("3분");
        QTest::newRow("locked bad detail") << 3 << "LOGIN_LOCKED:soon" << "LOGIN_LOCKED" << "soon" << locked.arg("3분");
        QTest::newRow("typo") << 3 << "EMAIL_TYPO:gmail.com" << "EMAIL_TYPO" << "gmail.com"
                              << "혹시 @gmail.com 인가요? 이메일 주소를 확인해 주세요";
        QTest::newRow("code inside text") << 13 << "error: BAD_CODE given" << "BAD_CODE" << "" << "인증번호가 맞지 않습니다";
        // The service's own words and codes this client does not know stay in the log.
        const QString unknown = unknownCodeMessage();
        QTest::newRow("lower case message") << 5 << "user account not found." << "user account not found." << ""
                                            << unknown;
        // Marks the lower limit of what counts as a code: ABC has three capitals and is passed
        // over, so the whole message becomes the code. NOPE in the next row has four and is picked
        // out.
        QTest::newRow("three letters are no code") << 5 << "Bad ABC" << "Bad ABC" << "" << unknown;
        QTest::newRow("four-letter word at the end") << 5 << "failed with NOPE" << "NOPE" << "" << unknown;
        // An answer without a message still needs a code, and gets UNKNOWN.
        QTest::newRow("no message") << 13 << "<none>" << "UNKNOWN" << "" << unknown;
        QTest::newRow("blocked join") << 3 << "Cannot join direct message channel with a user who blocked you."
                                      << "Cannot join direct message channel with a user who blocked you." << ""
                                      << unknown;
        QTest::newRow("bad request") << 3 << "BAD_REQUEST" << "BAD_REQUEST" << ""
                                     << "요청 내용이 올바르지 않습니다. 앱을 최신 버전으로 바꾼 뒤 다시 시도해 주세요";
        QTest::newRow("table entry") << 3 << "TOO_MANY_MEMBERS" << "TOO_MANY_MEMBERS" << "" << "단체방은 100명까지입니다";
    }
    void serverErrorFromAnswer()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, code);
        QFETCH(QString, detail);
        QFETCH(QString, shown);
        const std::optional<QString> text = message == "<none>" ? std::nullopt : std::optional<QString>(message);
        const ServerError error = ServerError::from(ResponseError(400, status, text));
        QCOMPARE(error.code(), code);
        QCOMPARE(error.detail(), detail);
        QCOMPARE(error.message(), shown);
        QCOMPARE(QString::fromUtf8(error.what()), shown);
        // The debug text keeps the raw message even where a code was cut out of it; a missing
        // message leaves nothing after the colon.
        QCOMPARE(error.debugText(), QStringLiteral("서버 응답 %1: %2").arg(status).arg(text.value_or(QString())));
        QVERIFY(!error.isNetwork());
    }

    void everyCodeOfTheServiceHasAKoreanText()
    {
        // The service lists every code its functions refuse with; each one reads in Korean here.
        const std::optional<QByteArray> listed = quillo::test::ServerProcess::runOnce({QStringLiteral("--error-codes")});
        // A list that could not be fetched must fail the test here, before it is dereferenced.
        QVERIFY(listed);
        const QStringList codes = QString::fromLatin1(*listed).split('\n', Qt::SkipEmptyParts);
        // Guards against passing on nothing: empty output would leave no codes to check and so
        // none missing.
        QVERIFY(codes.contains(QStringLiteral("BAD_REQUEST")));
        QStringList missing;
        for (const QString &code : codes) {
            const QString shown = ServerError(code, QString(), QString()).message();
            // A text that merely repeats the code counts as missing too, since the user would read
            // the raw code.
            if (shown == unknownCodeMessage() || shown.contains(code))
                missing << code;
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(' ')));
    }

    // Two inputs decide the outcome: how the request itself fails and what the health check then
    // says. The same silent request is SLOW with a healthy service, SERVER_DOWN with a 502 from
    // the check and NO_CONNECTION when nothing listens.
    void failRequestClassifiesTransportFailures_data()
    {
        QTest::addColumn<QByteArray>("health");  // "dead" for a server that is gone
        QTest::addColumn<QByteArray>("request"); // "silent", "proxy" or "garbage"
        QTest::addColumn<QString>("code");       // "" for a failure passed on unchanged
        QTest::newRow("time-out, health ok: slow") << QByteArray("200") << QByteArray("silent") << "SLOW";
        QTest::newRow("refused, health fails: no connection") << QByteArray("dead") << QByteArray("silent") << "NO_CONNECTION";
        QTest::newRow("bad gateway, health 503: down") << QByteArray("503") << QByteArray("proxy") << "SERVER_DOWN";
        QTest::newRow("time-out, health 502: down") << QByteArray("502") << QByteArray("silent") << "SERVER_DOWN";
        QTest::newRow("bad answer, health ok: unchanged") << QByteArray("200") << QByteArray("garbage") << "";
    }
    void failRequestClassifiesTransportFailures()
    {
        QFETCH(QByteArray, health);
        QFETCH(QByteArray, request);
        QFETCH(QString, code);
        QString base = _server->baseUrl();
        if (health == "dead") {
            base = HttpTestServer::deadUrl();
            // The status object must point at the dead address as well, so that it and failRequest
            // speak of the same server.
            ServerStatus::instance().setBaseUrl(base);
        } else {
            _server->answer("/healthcheck", TestResponse::json(health.toInt(), "{}"));
        }
        // Silence makes the client run into its own time-out. In the "dead" row this script goes
        // unused, because base no longer leads to _server.
        if (request == "silent")
            _server->answer("/v2/rpc/x", TestResponse::silence());
        else if (request == "proxy")
            _server->answer("/v2/rpc/x", {502, "<html>Bad Gateway</html>", "text/html"});
        else
            _server->answer("/v2/rpc/x", TestResponse::json(200, "not json"));

        // 300 ms keeps the silent rows short; the scripted server sends its other answers without
        // that wait.
        const std::exception_ptr failure = failedCall(base, "/v2/rpc/x", 300);
        QVERIFY(failure);
        const auto entries = entriesAt("RPC test");
        // Exactly one entry: a failure must be logged once, not once as thrown and again as
        // converted.
        QCOMPARE(entries.size(), 1);
        // The type thrown tells the two outcomes apart. A classified failure arrives as
        // ServerError and must carry the row's code; one passed on unchanged is still a
        // TransportError, allowed only in the row with an empty code.
        try {
            std::rethrow_exception(failure);
        } catch (const ServerError &error) {
            QCOMPARE(error.code(), code);
            QVERIFY(error.isNetwork());
            QCOMPARE(error.detail(), QString());
            QVERIFY2(error.debugText().startsWith("TransportError: "), qPrintable(error.debugText()));
            // The debug text joins the original failure and the result of the health check, so the
            // log shows both halves of the decision.
            QVERIFY2(error.debugText().contains(" / 서버 확인 ("), qPrintable(error.debugText()));
            QCOMPARE(entries[0].text, error.code() + ' ' + error.debugText());
            QCOMPARE(entries[0].kind, diagnostics::DiagKind::error);
        } catch (const diagnostics::TransportError &error) {
            QVERIFY2(code.isEmpty(), "expected a ServerError");
            QCOMPARE(error.kind(), diagnostics::TransportError::Kind::BadResponse);
            QCOMPARE(entries[0].text, "TransportError: " + diagnostics::_short(error));
            // The screen shows the generic text and logs one "화면" entry.
            QCOMPARE(errorText(failure), QStringLiteral("문제가 생겼습니다. 잠시 뒤 다시 시도해 주세요"));
            QCOMPARE(entriesAt("화면").size(), 1);
        }
        if (code == "SLOW")
            QCOMPARE(errorText(failure), QStringLiteral("서버 응답이 늦습니다. 잠시 뒤 다시 시도해 주세요"));
    }

    void failRequestConvertsServerAnswers()
    {
        _server->answer("/v2/rpc/x", TestResponse::json(400, R"({"code":3,"message":"BAD_CODE","error":"BAD_CODE"})"));
        // Here the service does answer, so the longer limit only keeps a slow machine from turning
        // the answer into a time-out.
        const std::exception_ptr failure = failedCall(_server->baseUrl(), "/v2/rpc/x", 2000);
        QCOMPARE(_server->count("/healthcheck"), 0); // answers are not probed
        try {
            std::rethrow_exception(failure);
        } catch (const ServerError &error) {
            QCOMPARE(error.code(), QStringLiteral("BAD_CODE"));
            QCOMPARE(entriesAt("RPC test").value(0).text, QStringLiteral("BAD_CODE 서버 응답 3: BAD_CODE"));
        }
        QCOMPARE(errorText(failure), QStringLiteral("인증번호가 맞지 않습니다"));
        runTask(prefs::AppPrefs::instance().setDevDetail(true));
        // The setting is read when the text is made: the same failure that gave one line above now
        // gives a second line with code and debug text.
        QCOMPARE(errorText(failure), QStringLiteral("인증번호가 맞지 않습니다\n[상세] BAD_CODE · 서버 응답 3: BAD_CODE"));
        // A known code explains itself and was logged by failRequest, so showing it adds no screen
        // entry.
        QVERIFY(entriesAt("화면").isEmpty());
    }

    void failRequestPassesServerErrorsOn()
    {
        const auto given = std::make_exception_ptr(ServerError("LOGIN_FAILED", "", "서버 응답 16: nope"));
        const auto thrown = quillo::test::failureOf(failRequest("로그인", given, _server->baseUrl()));
        // Two exception_ptr compare equal only when they refer to the same exception object, so
        // this shows that the error was passed on and not rebuilt.
        QCOMPARE(thrown, given);
        QCOMPARE(entriesAt("로그인").value(0).text, QStringLiteral("LOGIN_FAILED 서버 응답 16: nope"));
    }

    void errorTextOfLocalFailures_data()
    {
        QTest::addColumn<bool>("stateError");
        QTest::addColumn<bool>("detail");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("screenEntries");
        const QString generic = QStringLiteral("문제가 생겼습니다. 잠시 뒤 다시 시도해 주세요");
        QTest::newRow("state error") << true << false << "그림 파일을 읽지 못했습니다" << 0;
        QTest::newRow("state error, detail on")
            << true << true << "그림 파일을 읽지 못했습니다\n[상세] StateError: 그림 파일을 읽지 못했습니다" << 0;
        // A state error carries a text meant for the user and is shown as it is. Any other
        // exception gets the generic text, and its cause goes to the log as a "화면" entry.
        QTest::newRow("unexpected") << false << false << generic << 1;
        QTest::newRow("unexpected, detail on, masked")
            << false << true << generic + "\n[상세] runtime_error: header Bearer <가림> broke" << 1;
    }
    void errorTextOfLocalFailures()
    {
        QFETCH(bool, stateError);
        QFETCH(bool, detail);
        QFETCH(QString, shown);
        QFETCH(int, screenEntries);
        runTask(prefs::AppPrefs::instance().setDevDetail(detail));
        // The second message holds a made-up bearer token, so the test can see that it is masked
        // both on screen and in the log.
        const std::exception_ptr failure = stateError
            ? std::make_exception_ptr(diagnostics::StateError("그림 파일을 읽지 못했습니다"))
            : std::make_exception_ptr(std::runtime_error("header Bearer abc.def broke"));
        QCOMPARE(errorText(failure), shown);
        const auto screen = entriesAt("화면");
        QCOMPARE(screen.size(), screenEntries);
        // The entry exists only for the unexpected error; with a state error the list is empty and
        // has no first element.
        if (screenEntries)
            QCOMPARE(screen[0].text, QStringLiteral("runtime_error: header Bearer <가림> broke"));
    }

    void networkCodesHaveTheirMessages()
    {
        // These two codes can be built without any transport failure behind them and must still
        // count as network errors.
        QVERIFY(ServerError("SERVER_DOWN", "", "").isNetwork());
        QCOMPARE(ServerError("SERVER_DOWN", "", "").message(), QStringLiteral("서버가 잠시 멈춰 있습니다. 잠시 뒤 다시 시도해 주세요"));
        QCOMPARE(ServerError("NO_CONNECTION", "", "").message(),
                 QStringLiteral("서버에 연결할 수 없습니다. 인터넷 연결을 확인하거나 잠시 뒤 다시 시도해 주세요"));
        // Without debug text the detail is the code alone.
        runTask(prefs::AppPrefs::instance().setDevDetail(true));
        QCOMPARE(errorText(ServerError("BAD_TITLE", "", "")), QStringLiteral("대화방 제목은 1~30자입니다\n[상세] BAD_TITLE"));
    }

private:
    // Holds the preferences file and deletes it when the test object goes.
    QTemporaryDir _dir;
    std::unique_ptr<HttpTestServer> _server;
};

// A core application without a GUI is enough: the coroutines need an event loop, not windows.
QTEST_GUILESS_MAIN(TestFailures)
#include "tst_failures.moc"

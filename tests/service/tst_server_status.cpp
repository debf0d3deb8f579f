/*
 * Runs the ServerStatus singleton against a local HTTP server and checks how an answer, or the
 * lack of one, becomes a verdict. A probe asks /healthcheck; its result sets the shared state,
 * which sends the changes signal, writes a diagnostics entry and starts or stops the retry timer.
 * The tests watch all of these, plus the number of requests the server received. Since the state
 * outlives a single test, it has to be made fresh before each one.
 */
#include "ServiceFixture.h"

#include "CoroTest.h"
#include "diagnostics/Diagnostics.h"
#include "diagnostics/Failures.h"
#include "service/ServerStatus.h"

#include <QSignalSpy>
#include <QTest>

using namespace quillo;
using namespace quillo::service;
using quillo::test::HttpTestServer;
using quillo::test::TestResponse;
using quillo::test::runTask;

// Lets ServerState be a column of a test table, whose cells are stored by meta type. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(quillo::service::ServerState)

namespace {

// Keeps the order of the diagnostics list, which has the newest entry first, so index 0 is the
// latest verdict.
QStringList entriesAt(const QString &where)
{
    QStringList texts;
    for (const auto &entry : diagnostics::Diagnostics::instance().entries())
        if (entry.where == where)
            texts.append(entry.text);
    return texts;
}

} // namespace

class TestServerStatus : public QObject {
    Q_OBJECT

private slots:
    // The tests count on starting with the state ok, an empty log and no requests, although
    // ServerStatus and Diagnostics are shared by the whole process.
    void init()
    {
        _server = test::freshService();
    }
    void cleanup() { _server.reset(); }

    // The verdict is about whether the service can be reached, not whether it is content: even 404
    // and 500 prove that something answered. Only 502, 503 and 504, which a gateway gives for a
    // missing backend, count as down.
    void probeVerdictByStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<ServerState>("state");
        QTest::newRow("200") << 200 << ServerState::ok;
        QTest::newRow("404") << 404 << ServerState::ok;
        QTest::newRow("500") << 500 << ServerState::ok;
        QTest::newRow("502") << 502 << ServerState::down;
        QTest::newRow("503") << 503 << ServerState::down;
        QTest::newRow("504") << 504 << ServerState::down;
    }
    void probeVerdictByStatus()
    {
        QFETCH(int, status);
        QFETCH(ServerState, state);
        // The body is not valid JSON on purpose, as the status alone decides.
        _server->answer("/healthcheck", TestResponse::json(status, "oops"));
        const ProbeResult result = runTask(ServerStatus::instance().probe());
        QCOMPARE(result.state, state);
        QCOMPARE(ServerStatus::instance().state(), state);
        if (state == ServerState::ok) {
            // The text for ok contains the measured time, so it is matched by pattern. The text
            // for a failure has the status alone and can be compared exactly.
            QVERIFY2(QRegularExpression(QStringLiteral("^\\(HTTP %1, \\d+ms\\)$").arg(status)).match(result.text).hasMatch(),
                     qPrintable(result.text));
            QVERIFY(entriesAt("서버 상태").isEmpty()); // ok was already the state
        } else {
            QCOMPARE(result.text, QStringLiteral("(HTTP %1)").arg(status));
            QCOMPARE(entriesAt("서버 상태"), QStringList{QStringLiteral("멈춤 (HTTP %1)").arg(status)});
            QVERIFY(ServerStatus::instance().retrying());
        }
    }

    void probeWithoutAnswerIsUnreachable_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("connection refused") << false;
        QTest::newRow("no answer within 4 s") << true;
    }
    void probeWithoutAnswerIsUnreachable()
    {
        QFETCH(bool, silent);
        if (silent)
            _server->answer("/healthcheck", TestResponse::silence());
        else
            ServerStatus::instance().setBaseUrl(HttpTestServer::deadUrl());
        // Created after the base URL is set, so that only what the probe itself sends is counted.
        QSignalSpy changes(&ServerStatus::instance(), &ServerStatus::changes);
        // The allowance is well above the 4 s limit of the probe, so it is the probe that gives up
        // first and not the test.
        const ProbeResult result = runTask(ServerStatus::instance().probe(), 15000);
        QCOMPARE(result.state, ServerState::unreachable);
        QVERIFY2(result.text.startsWith(silent ? "(connection timeout" : "(connection refused"), qPrintable(result.text));
        QCOMPARE(changes.count(), 1);
        const QStringList logged = entriesAt("서버 상태");
        QCOMPARE(logged.size(), 1);
        QVERIFY(logged[0].startsWith("연결 안 됨 (connection"));
        if (silent)
            QTRY_COMPARE_WITH_TIMEOUT(_server->closedByPeer(), 1, 2000); // the time-out aborted the request
    }

    // The order of the rules matters. A host on this computer needs no network, so it blames the
    // service even when the system is offline. Next comes the system's own verdict, and only
    // without one does the kind of error decide: a refusal proves that the host was reached, a
    // failed name lookup points to the network, and silence proves neither.
    void outageCauseSaysWhoseFaultItIs_data()
    {
        using Kind = diagnostics::TransportError::Kind;
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("online"); // -1: the system gives no verdict
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<OutageCause>("cause");
        QTest::newRow("service on this computer") << "127.0.0.1" << 0 << Kind::Timeout << OutageCause::service;
        QTest::newRow("localhost") << "localhost" << -1 << Kind::HostNotFound << OutageCause::service;
        QTest::newRow("system offline") << "chat.quillo.kr" << 0 << Kind::Timeout << OutageCause::network;
        QTest::newRow("system online") << "chat.quillo.kr" << 1 << Kind::Timeout << OutageCause::service;
        QTest::newRow("refused by the host") << "chat.quillo.kr" << -1 << Kind::ConnectionRefused << OutageCause::service;
        QTest::newRow("name not found") << "chat.quillo.kr" << -1 << Kind::HostNotFound << OutageCause::network;
        QTest::newRow("silence") << "chat.quillo.kr" << -1 << Kind::Timeout << OutageCause::unknown;
    }

    void outageCauseSaysWhoseFaultItIs()
    {
        QFETCH(QString, host);
        QFETCH(int, online);
        QFETCH(diagnostics::TransportError::Kind, kind);
        QFETCH(OutageCause, cause);
        const diagnostics::TransportError failure(kind, QStringLiteral("x"));
        // The int column carries three cases, which a bool could not: -1 becomes an empty
        // optional, 0 false and 1 true.
        QCOMPARE(outageCause(host, online < 0 ? std::nullopt : std::optional<bool>(online == 1), failure), cause);
    }

    // The second probe comes from the cache, so one request is counted. Passing true skips the
    // cache and makes it two. The wait of 3100 ms starts after that forced probe and lasts just
    // past the three seconds, so the next probe asks again.
    void ownProbesAreCachedForThreeSeconds()
    {
        auto &status = ServerStatus::instance();
        runTask(status.probe());
        runTask(status.probe());
        QCOMPARE(_server->count("/healthcheck"), 1);
        runTask(status.probe(true));
        QCOMPARE(_server->count("/healthcheck"), 2);
        quillo::test::spin(3100);
        runTask(status.probe());
        QCOMPARE(_server->count("/healthcheck"), 3);
    }

    // The caller of such a probe gets the other server's verdict, down, while the shared state
    // stays ok, with no signal and no retry.
    void probeOfAnotherUrlLeavesTheVerdictAlone()
    {
        HttpTestServer other;
        other.start();
        other.answer("/healthcheck", TestResponse::json(503, ""));
        auto &status = ServerStatus::instance();
        QSignalSpy changes(&status, &ServerStatus::changes);
        const ProbeResult result = runTask(status.probe(false, other.baseUrl()));
        QCOMPARE(result.state, ServerState::down);
        QCOMPARE(status.state(), ServerState::ok);
        QCOMPARE(changes.count(), 0);
        QVERIFY(!status.retrying());
        // Nor did it fill the cache of own probes.
        runTask(status.probe());
        QCOMPARE(_server->count("/healthcheck"), 1);
    }

    void probeBeforeBaseUrlSendsNothing()
    {
        // Drops the base URL that init() had set. Without one a probe reports ok with an empty
        // text, so an app that isn't set up yet shows no outage.
        ServerStatus::reset();
        const ProbeResult result = runTask(ServerStatus::instance().probe());
        QCOMPARE(result.state, ServerState::ok);
        QCOMPARE(result.text, QString());
        QCOMPARE(_server->count("/healthcheck"), 0);
    }

    void retryTimerHealsTheVerdict()
    {
        _server->answer("/healthcheck", TestResponse::json(503, ""));
        auto &status = ServerStatus::instance();
        QSignalSpy changes(&status, &ServerStatus::changes);
        runTask(status.probe());
        QCOMPARE(status.state(), ServerState::down);
        QVERIFY(status.retrying());

        // The answer is changed while the retry timer is waiting. No further probe is called here:
        // the second request comes from the timer alone.
        _server->answer("/healthcheck", TestResponse::json(200, "{}"));
        QTRY_COMPARE_WITH_TIMEOUT(status.state(), ServerState::ok, 7000);
        QVERIFY(!status.retrying());
        // One change to down and one back to ok, matched by two requests and two log entries.
        QCOMPARE(changes.count(), 2);
        QCOMPARE(_server->count("/healthcheck"), 2);
        const QStringList logged = entriesAt("서버 상태");
        QCOMPARE(logged.size(), 2);
        QVERIFY2(logged[0].startsWith("정상 (HTTP 200, "), qPrintable(logged[0]));
    }

    // Goes from down (502) to unreachable (server stopped). These are different verdicts, so the
    // move is signalled and logged, and retrying goes on.
    void changeBetweenFailureStatesRestartsTheTimer()
    {
        _server->answer("/healthcheck", TestResponse::json(502, ""));
        auto &status = ServerStatus::instance();
        runTask(status.probe());
        QSignalSpy changes(&status, &ServerStatus::changes);
        _server->stop();
        // Forced, because the cached 502 is less than three seconds old and would otherwise be
        // returned.
        runTask(status.probe(true));
        QCOMPARE(status.state(), ServerState::unreachable);
        QCOMPARE(changes.count(), 1);
        QVERIFY(status.retrying());
        QCOMPARE(entriesAt("서버 상태").size(), 2);
        // The same verdict again changes nothing.
        runTask(status.probe(true));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(entriesAt("서버 상태").size(), 2);
    }

    // Any successful exchange with the service can end an outage without a probe, provided that it
    // went to the base URL. Another address proves nothing about this service.
    void reachableHealsOnlyForTheBaseUrl()
    {
        _server->answer("/healthcheck", TestResponse::json(504, ""));
        auto &status = ServerStatus::instance();
        runTask(status.probe());
        status.reachable("http://127.0.0.1:1");
        QCOMPARE(status.state(), ServerState::down);
        QSignalSpy changes(&status, &ServerStatus::changes);
        status.reachable(_server->baseUrl());
        QCOMPARE(status.state(), ServerState::ok);
        QVERIFY(!status.retrying());
        QCOMPARE(changes.count(), 1);
        // No probe was made, so the entry has no status or duration after the word.
        QCOMPARE(entriesAt("서버 상태").value(0), QStringLiteral("정상"));
        // The state is already ok, so a second report sends no signal.
        status.reachable(_server->baseUrl());
        QCOMPARE(changes.count(), 1);
    }

    // The socket flag is kept apart from the HTTP verdict. Setting the same value again is silent,
    // and a flip sends the signal but writes nothing under the server state's log heading.
    void socketDownFlagSendsOneEventPerFlip()
    {
        auto &status = ServerStatus::instance();
        QSignalSpy changes(&status, &ServerStatus::changes);
        status.setSocketDown(true);
        status.setSocketDown(true);
        QCOMPARE(changes.count(), 1);
        QVERIFY(status.socketDown());
        status.setSocketDown(false);
        QCOMPARE(changes.count(), 2);
        QVERIFY(entriesAt("서버 상태").isEmpty());
    }

private:
    // Owned by the fixture and replaced for each test, so answers and request counts don't carry
    // over.
    std::unique_ptr<HttpTestServer> _server;
};

QTEST_GUILESS_MAIN(TestServerStatus)
#include "tst_server_status.moc"

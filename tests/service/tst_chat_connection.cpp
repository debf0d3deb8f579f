// The chat client's connection against a real quillo-server: start, the periodic check, loss
// by a killed or stopped server, the reconnect loop and its back-off, session refresh, close.

#include "ChatFixture.h"
#include "TestClasses.h"

#include "diagnostics/Diagnostics.h"
#include "diagnostics/Failures.h"
#include "service/ServerError.h"
#include "service/chat/ChatConnection.h"

#include <QSignalSpy>
#include <QTest>


using namespace quillo;
using namespace quillo::service;
using namespace quillo::test;

namespace {

// Drives ChatService against live servers that are killed, restarted, suspended and resumed, then
// compares its signals, ServerStatus and the logged entries with what should have happened.
// TestChatConnection shares one server among its slots, and its init revives it if an earlier slot
// left it dead. TestChatSession starts a server for each slot, because token lifetimes are given
// as start options. Logged texts are the evidence for retries and refreshes, so both classes clear
// the diagnostics and switch debug entries on before each slot. Failures are reduced to one text:
// the code of a ServerError, the message of others.
QString messageOf(std::exception_ptr failure)
{
    if (!failure)
        return QStringLiteral("(no failure)");
    try {
        std::rethrow_exception(failure);
    } catch (const ServerError &error) {
        return error.code();
    } catch (const diagnostics::StateError &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("(not an exception the client throws)");
    }
}

// The order matters to the back-off slot, which reads the result by attempt number.
QStringList textsAt(const QString &where)
{
    QStringList texts;
    for (const auto &entry : diagnostics::Diagnostics::instance().entries())
        if (entry.where == where)
            texts.prepend(entry.text); // oldest first
    return texts;
}


// Nakama 3.15 keeps its sessions in memory only: after a restart the client has to sign in
// again, so the reconnection after one is quillo-server's alone.
bool restartSignsEveryoneOut() { return ServerProcess::onNakama(); }

} // namespace

class TestChatConnection : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(_server.start(), _server.output().constData());
        ServerStatus::reset();
        ServerStatus::instance().setBaseUrl(baseOf(_server));
    }

    void init()
    {
        diagnostics::Diagnostics::reset();
        // Later reconnect attempts are logged as debug entries only, so the slots that count them
        // need this switched on.
        diagnostics::Diagnostics::instance().setDebugEnabled(true);
        // Slots that return early after a kill leave the server down, and the next one needs it
        // running.
        if (!_server.isRunning())
            QVERIFY(_server.restart());
    }

    void startBringsTheServiceOnline()
    {
        const QString name = uniqueName("start");
        const Session session = deviceUser(_server, name);
        ChatService chat(chatSettings(_server));
        // The spy has to exist before start, since the signal is emitted while start runs.
        QSignalSpy up(&chat, &ChatService::connection);
        runTask(chat.start(session));
        QVERIFY(chat.isConnected());
        QCOMPARE(up.count(), 1);
        QCOMPARE(up.first().first().toBool(), true);
        QCOMPARE(chat.userId(), session.userId);
        QCOMPARE(chat.me().username, name);
        QCOMPARE(chat.me().name, name); // no display name yet
        QVERIFY(!ServerStatus::instance().socketDown());
        QCOMPARE(textsAt("실시간 연결"), QStringList{"연결됨"});
        runTask(chat.close());
        QVERIFY(chat.isClosed());
    }

    void startFailsWithAServerErrorForARefusedToken()
    {
        // A token the service refuses is renewed once by the refresh token; with that refused
        // too, the sign-in has ended.
        Session session = deviceUser(_server, uniqueName("bad"));
        // Only the last four characters change; the length and the rest of the token stay as
        // issued.
        session.token = session.token.left(session.token.size() - 4) + "AAAA";
        ChatService renewed(chatSettings(_server));
        runTask(renewed.start(session));
        // The session given to start still holds the broken token, so a different one here proves
        // that the service took a renewed token by itself.
        QVERIFY(renewed.session().token != session.token);
        QVERIFY(renewed.isConnected());
        runTask(renewed.close());

        // The local session was never updated, so its token is still broken; now both tokens are
        // refused.
        session.refreshToken = session.refreshToken.left(session.refreshToken.size() - 4) + "AAAA";
        ChatService chat(chatSettings(_server));
        QSignalSpy ended(&chat, &ChatService::sessionExpired);
        const auto failure = failureOf(chat.start(session));
        QCOMPARE(messageOf(failure), QStringLiteral("SESSION_EXPIRED"));
        QCOMPARE(ended.count(), 1);
        QVERIFY(!chat.isConnected());
    }

    void killedServerIsDetectedAndTheLoopReconnects()
    {
        ChatUser user = startUser(_server, "kill");
        // Created after the user is online, so it records just the loss and the return, not the
        // first connection.
        QSignalSpy changes(user.chat.get(), &ChatService::connection);
        _server.kill();
        QVERIFY(waitUntil([&] { return !user.chat->isConnected(); }));
        QVERIFY(ServerStatus::instance().socketDown());
        // A realtime request while reconnecting fails at once.
        const auto failure = failureOf(user.chat->_connection().rt(nakama::realtime::Envelope()));
        QCOMPARE(messageOf(failure), QStringLiteral("서버 연결이 끊겨 다시 연결하는 중입니다"));
        QVERIFY(textsAt("실시간 요청").contains("연결이 끊긴 상태"));
        // The user can't come back after a restart in this mode, so the slot ends with the loss
        // checked.
        if (restartSignsEveryoneOut())
            return;

        QVERIFY(_server.restart());
        QVERIFY(waitUntil([&] { return user.chat->isConnected(); }));
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes.at(0).first().toBool(), false);
        QCOMPARE(changes.at(1).first().toBool(), true);
        QVERIFY(!ServerStatus::instance().socketDown());
        // The first failed attempt is an error entry, the later ones debug entries.
        QVERIFY(!textsAt("다시 연결").isEmpty());
        int errors = 0;
        // Adds 1 for each entry that matches both the place and the error kind. The total must be
        // 1 however many attempts failed before the restart, so a long outage does not fill the
        // log with errors.
        for (const auto &entry : diagnostics::Diagnostics::instance().entries())
            errors += entry.where == "다시 연결" && entry.kind == diagnostics::DiagKind::error;
        QCOMPARE(errors, 1);
        runTask(user.chat->close());
    }

    void backOffDoublesUpToTheLimit()
    {
        ChatUser user = startUser(_server, "backoff");
        _server.kill();
        // 0.1, 0.2, 0.4, 0.8, then 1 s each.
        QVERIFY(waitUntil([&] { return textsAt("다시 연결").size() >= 7; }, 30000));
        // Each entry names the wait that follows it, so the seventh appears after six waits: 0.1 +
        // 0.2 + 0.4 + 0.8 + 1 + 1 = 3.5 s plus the attempts themselves, well inside the 30 s
        // allowed.
        const QStringList texts = textsAt("다시 연결");
        const QStringList waits{"(0.1초 뒤 다시)", "(0.2초 뒤 다시)", "(0.4초 뒤 다시)", "(0.8초 뒤 다시)",
                                "(1초 뒤 다시)", "(1초 뒤 다시)", "(1초 뒤 다시)"};
        // Loops over the expected waits, because more than seven attempts may be logged by now.
        // Only the end of each text is compared, as the part before it can vary.
        for (int i = 0; i < waits.size(); ++i)
            QVERIFY2(texts.at(i).endsWith(waits.at(i)), qPrintable(texts.at(i)));
        if (restartSignsEveryoneOut())
            return;
        QVERIFY(_server.restart());
        QVERIFY(waitUntil([&] { return user.chat->isConnected(); }));
        runTask(user.chat->close());
    }

    void checkConnectionCutsTheWaitShort()
    {
        if (restartSignsEveryoneOut())
            QSKIP("Nakama 3.15 keeps its sessions in memory: a restarted Nakama has signed everyone out");
        ChatSettings settings = chatSettings(_server);
        settings.backoffFirstMs = 120000; // a wait no test could sit out
        ChatUser user = startUser(_server, signedUpUser(_server, uniqueName("wake"), testPassword), settings);
        _server.kill();
        // The first failed attempt must be logged before the restart; from then on the loop sits
        // in its two-minute wait, which is what the check has to interrupt.
        QVERIFY(waitUntil([&] { return textsAt("다시 연결").size() >= 1; }));
        QVERIFY(_server.restart());
        runTask(user.chat->checkConnection());
        // The 15 s limit is far below the 120 s wait, so a connection within it cannot come from
        // the wait running out.
        QVERIFY(waitUntil([&] { return user.chat->isConnected(); }, 15000));
        runTask(user.chat->close());
    }

    // After a longer outage the reconnection does not sit out its back-off: the health check,
    // probed while disconnected, answering again starts the next attempt at once.
    void serviceBackReconnectsWithoutSittingOutTheBackOff()
    {
        if (restartSignsEveryoneOut())
            QSKIP("Nakama 3.15 keeps its sessions in memory: a restarted Nakama has signed everyone out");
        ChatSettings settings = chatSettings(_server);
        // With the first wait and the maximum both at 90 s, no wait can end within the 30 s
        // allowed for the reconnection below.
        settings.backoffFirstMs = 90000;
        settings.backoffDoubleBelowMs = 90000;
        settings.backoffMaxMs = 90000;
        ChatUser user = startUser(_server, signedUpUser(_server, uniqueName("heal"), testPassword), settings);
        _server.kill();
        QVERIFY(waitUntil([&] { return textsAt("다시 연결").size() >= 1; }));
        // Keeps the server down for another second while the back-off wait is already running.
        spin(1000);
        QVERIFY(_server.restart());
        // Unlike the slot before, nothing here calls checkConnection; the client has to notice the
        // server's return by itself.
        QVERIFY(waitUntil([&] { return user.chat->isConnected(); }, 30000));
        runTask(user.chat->close());
    }

    // The password changes on another device, which ends every other session: this sign-in
    // learns that it has ended instead of retrying with a dead token for good.
    void passwordChangedElsewhereEndsTheSession()
    {
        const QString kelId = uniqueName("pw");
        ChatUser user = startUser(_server, signedUpUser(_server, kelId, testPassword), chatSettings(_server));
        QSignalSpy ended(user.chat.get(), &ChatService::sessionExpired);
        // Its own device name makes this sign-in a second device, separate from the one the chat
        // user has.
        AuthService other(baseOf(_server), _server.serverKey(), QStringLiteral("vantor-other-") + kelId);
        const Session elsewhere = runTask(other.login(kelId, testPassword));
        NakamaClient client(baseOf(_server), _server.serverKey());
        // Sent with the other device's session, so the chat client gets no hint from its own
        // requests.
        runTask(client.rpc(elsewhere, QStringLiteral("account_change_password"),
                           {{QStringLiteral("current"), testPassword}, {QStringLiteral("password"), QStringLiteral("new-pass-27")}},
                           15000));
        QVERIFY(waitUntil([&] { return ended.count() == 1; }, 30000));
        // Leaves time for a second signal or a new reconnect attempt to show up before the checks
        // below rule both out.
        spin(1500);
        QCOMPARE(ended.count(), 1);
        QVERIFY(!user.chat->isConnected());
        QVERIFY(!user.chat->_connection().reconnecting());
        // A request made after the end gets the same code, not the text about reconnecting.
        QCOMPARE(messageOf(failureOf(user.chat->accountInfo())), QStringLiteral("SESSION_EXPIRED"));
        runTask(user.chat->close());
    }

    void stoppedServerIsDetectedWithoutWaitingForTcp()
    {
        ChatUser user = startUser(_server, "stop");
        // A suspended process keeps its sockets open, so no close ever arrives and only a missing
        // answer can reveal the loss.
        _server.suspend();
        // The periodic check's status update gets no answer within the realtime time-out.
        const bool lost = waitUntil([&] { return !user.chat->isConnected(); }, 15000);
        // Resumed before the result is checked: a failing QVERIFY returns from the slot at once
        // and would leave the server suspended for the slots after it.
        _server.resume();
        QVERIFY(lost);
        QVERIFY(textsAt("연결 확인").size() >= 1);
        QVERIFY(waitUntil([&] { return user.chat->isConnected(); }, 20000));
        runTask(user.chat->close());
    }

    void realtimeTimeOutStartsAReconnection()
    {
        ChatSettings settings = chatSettings(_server);
        settings.checkIntervalMs = 600000; // only the request itself can notice
        ChatUser user = startUser(_server, signedUpUser(_server, uniqueName("rtto"), testPassword), settings);
        _server.suspend();
        nakama::realtime::Envelope status;
        status.mutable_status_update()->mutable_status()->set_value("");
        const auto failure = failureOf(user.chat->_connection().rt(status));
        // Read before the server resumes, because the reconnect loop could otherwise succeed first
        // and hide the loss.
        const bool lost = !user.chat->isConnected();
        _server.resume();
        QCOMPARE(messageOf(failure), QStringLiteral("서버 응답이 없어 다시 연결하는 중입니다"));
        QVERIFY(lost);
        // The entry names the realtime time-out that ran out, 1 s with these settings.
        QVERIFY(textsAt("실시간 요청").contains("응답 없음 (1초)"));
        QVERIFY(waitUntil([&] { return user.chat->isConnected(); }, 20000));
        runTask(user.chat->close());
    }

    void closeStopsEverything()
    {
        // The spy below is made before close and must stay at zero, so a deliberate close does not
        // count as a lost connection.
        ChatUser user = startUser(_server, "close");
        QSignalSpy changes(user.chat.get(), &ChatService::connection);
        runTask(user.chat->close());
        _server.kill();
        // Long enough for a stray loop to show itself, as the first retries come after waits of
        // 0.1, 0.2 and 0.4 s.
        spin(1500);
        QVERIFY(textsAt("다시 연결").isEmpty());
        QVERIFY(!ServerStatus::instance().socketDown());
        // On a closed service this must complete without opening the connection again.
        runTask(user.chat->checkConnection());
        QCOMPARE(changes.count(), 0);
        QVERIFY(_server.restart());
    }

    void rpcWithoutPayloadIsAnEmptyMap()
    {
        ChatUser user = startUser(_server, "rpc");
        // desktop_active answers without a payload.
        const QJsonObject answer = runTask(user.chat->_rpc("desktop_active", QJsonObject()));
        // A missing payload must reach the caller as an empty object, not as a failure.
        QVERIFY(answer.isEmpty());
        runTask(user.chat->close());
    }

private:
    ServerProcess _server;
};

// Session lifetimes of a few seconds, on a server of their own.
class TestChatSession : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        diagnostics::Diagnostics::reset();
        diagnostics::Diagnostics::instance().setDebugEnabled(true);
    }

    void expiringSessionIsRefreshedOnceForConcurrentCallers()
    {
        ServerProcess server({"--session-lifetime", "3"});
        QVERIFY2(server.start(), server.output().constData());
        ServerStatus::reset();
        ServerStatus::instance().setBaseUrl(baseOf(server));
        ChatSettings settings = chatSettings(server);
        // A token that lives 3 s counts as expiring once 2 s or less are left, so about 1 s after
        // it was issued.
        settings.refreshAheadSeconds = 2;
        ChatUser user = startUser(server, signedUpUser(server, uniqueName("fresh"), testPassword), settings);
        int saved = 0;
        Session last;
        // Set after the user has started, so the session from the start itself is not counted.
        user.chat->setOnSession([&](const Session &session) {
            ++saved;
            last = session;
        });
        const QString firstToken = user.chat->session().token;
        QVERIFY(waitUntil([&] { return user.chat->session().expiresWithin(2); }, 5000));
        // Two requests that both find the session expiring share one refresh.
        auto first = user.chat->accountInfo();
        // Started before the first request is awaited, so the two overlap; awaiting them in turn
        // would not test the sharing.
        auto second = user.chat->_rpc("desktop_active", QJsonObject());
        runTask(std::move(first));
        runTask(std::move(second));
        // One save for two callers; a refresh for each would make it 2.
        QCOMPARE(saved, 1);
        QVERIFY(last.token != firstToken);
        // The session handed to the callback must be the one the service goes on using, or a
        // stored copy would hold an outdated token.
        QCOMPARE(user.chat->session().token, last.token);
        QVERIFY(!textsAt("로그인 갱신").isEmpty());
        runTask(user.chat->close());
    }

    void refusedRefreshEndsTheSessionOnce()
    {
        // The session ends after 2 s and its refresh token after 3 s, so after that nothing is
        // left to renew the sign-in with.
        ServerProcess server({"--session-lifetime", "2", "--refresh-lifetime", "3"});
        QVERIFY2(server.start(), server.output().constData());
        ServerStatus::reset();
        ServerStatus::instance().setBaseUrl(baseOf(server));
        ChatSettings settings = chatSettings(server);
        settings.refreshAheadSeconds = 1;
        settings.checkIntervalMs = 600000; // nothing refreshes the session behind the test's back
        ChatUser user = startUser(server, signedUpUser(server, uniqueName("expire"), testPassword), settings);
        QSignalSpy ended(user.chat.get(), &ChatService::sessionExpired);
        QVERIFY(waitUntil([&] { return user.chat->session().isRefreshExpired(); }, 8000));
        // A margin past the moment of expiry, so the requests do not land on the boundary itself.
        spin(300);
        auto first = user.chat->accountInfo();
        auto second = user.chat->_rpc("desktop_active", QJsonObject());
        QCOMPARE(messageOf(failureOf(std::move(first))), QStringLiteral("SESSION_EXPIRED"));
        QCOMPARE(messageOf(failureOf(std::move(second))), QStringLiteral("SESSION_EXPIRED"));
        // Later calls fail the same way without asking the service again.
        QCOMPARE(messageOf(failureOf(user.chat->accountInfo())), QStringLiteral("SESSION_EXPIRED"));
        // Three calls have failed by now, two of them overlapping, yet the end of the session is
        // announced once.
        QCOMPARE(ended.count(), 1);
        runTask(user.chat->close());
    }
};

int main(int argc, char **argv)
{
    // Needed before the tests run: timers, sockets and awaited tasks all depend on its event loop.
    QCoreApplication app(argc, argv);
    TestChatConnection connection;
    TestChatSession session;
    // Two test classes share this program, so the usual single-class QTEST macro does not fit.
    return quillo::test::execEach({&connection, &session}, argc, argv);
}

#include "tst_chat_connection.moc"

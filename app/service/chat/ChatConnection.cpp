/*
 * Keeps one sign-in usable: refreshes its session ahead of expiry, sends REST, RPC and realtime
 * requests, and rebuilds the realtime socket after a loss. begin() must come before REST requests
 * and connecting, since it creates the clients they use. connectNow() installs a socket; a closed
 * socket, a failed check or an unanswered request leads to _lost(), which starts _reconnectLoop()
 * unless it is running. _socket decides whose events count, _closed silences supervision, and
 * _expired ends reconnection once a refresh was refused. These can change while a coroutine is
 * suspended, so they are tested again after waits.
 */
#include "ChatConnection.h"

#include "Latch.h"
#include "RealtimeSocket.h"
#include "diagnostics/Async.h"
#include "diagnostics/Diagnostics.h"
#include "diagnostics/Failures.h"
#include "service/FailRequest.h"
#include "service/ServerError.h"
#include "service/ServerStatus.h"

#include <QElapsedTimer>

#include <atomic>

namespace quillo::service {

using diagnostics::Diagnostics;
using diagnostics::runDetached;
using diagnostics::StateError;
using diagnostics::TransportError;
namespace rt = nakama::realtime;

namespace {

// Every client gets an identity of its own, so no two sign-ins or sockets ever share one.
QString nextIdentity(const char *prefix, const QString &userId)
{
    // One counter serves all prefixes. In a fresh process, begin() for user "u1" yields
    // "user_u1_1" and then "refresh_u1_2".
    static std::atomic<quint64> counter{1};
    return QLatin1String(prefix) + userId + QLatin1Char('_') + QString::number(counter++);
}

// Serves both as the first request on a new socket and as the periodic check; what matters to the
// callers is that an answer arrives. Calling mutable_status() makes the status field present in
// the message even though its text is empty.
rt::Envelope statusUpdate()
{
    rt::Envelope envelope;
    envelope.mutable_status_update()->mutable_status()->set_value(std::string());
    return envelope;
}

// Used when there is no usable socket or it went away; silentMessage is for a request that ran
// into its time-out.
const QString lostMessage = QStringLiteral("서버 연결이 끊겨 다시 연결하는 중입니다");
// The service's status for a token it does not take.
constexpr int unauthenticated = 16;
const QString silentMessage = QStringLiteral("서버 응답이 없어 다시 연결하는 중입니다");

} // namespace

// One session refresh shared by every caller that finds the session expiring meanwhile.
class SingleFlightRefresh {
public:
    // The first caller starts the refresh, and callers arriving before it ends wait on the same
    // flight. All of them get its result or its exception.
    QCoro::Task<Session> join(std::function<QCoro::Task<Session>()> start)
    {
        if (!*_slot) {
            auto flight = std::make_shared<Flight>();
            *_slot = flight;
            runDetached(run(_slot, flight, start()));
        }
        // Holding the flight here keeps its result alive after run() has emptied the slot.
        const auto flight = *_slot;
        co_await flight->done.wait();
        if (flight->error)
            std::rethrow_exception(flight->error);
        co_return Session(*flight->result); // every caller gets a copy
    }

private:
    struct Flight {
        Latch done;
        std::optional<Session> result;
        std::exception_ptr error;
    };

    // Static, with the slot and flight passed as shared pointers, so this detached coroutine can
    // finish even if the SingleFlightRefresh object is destroyed meanwhile.
    static QCoro::Task<> run(std::shared_ptr<std::shared_ptr<Flight>> slot, std::shared_ptr<Flight> flight,
                             QCoro::Task<Session> task)
    {
        try {
            flight->result = co_await std::move(task);
        } catch (...) {
            flight->error = std::current_exception();
        }
        // The slot is emptied before the waiters wake. A waiter that asks again at once then
        // starts a new refresh instead of receiving the finished one.
        if (*slot == flight)
            slot->reset();
        flight->done.fire();
    }

    // The outer pointer shares the slot itself with run(); the inner one is the current flight,
    // null while no refresh is running.
    std::shared_ptr<std::shared_ptr<Flight>> _slot = std::make_shared<std::shared_ptr<Flight>>();
};

ChatConnection::ChatConnection(const ChatSettings &settings, QObject *parent)
    : QObject(parent)
    , _settings(settings)
    , _refreshing(std::make_unique<SingleFlightRefresh>())
{
    // Repeats until stopped. The constructor does not start it; connectNow() does, once a socket
    // has answered.
    _check.setSingleShot(false);
    connect(&_check, &QTimer::timeout, this, [this] { runDetached(check()); });
    // The health check answers again: a waiting reconnection tries at once, not after its back-off.
    connect(&ServerStatus::instance(), &ServerStatus::changes, this, [this] {
        if (ServerStatus::instance().state() == ServerState::ok && _wake && !_wake->fired())
            _wake->fire();
    });
}

// The socket is a child object and is deleted after this class's members are gone, so its signals
// are cut off here before they can reach them.
ChatConnection::~ChatConnection()
{
    _closed = true;
    if (_socket)
        _socket->disconnect(this);
}

// Refreshing has a client of its own, separate from the one used for ordinary requests. Until this
// has run, both client pointers are null.
void ChatConnection::begin(Session session)
{
    _session = std::move(session);
    _api = std::make_unique<NakamaClient>(_settings.baseUrl, _settings.serverKey);
    _api->setObjectName(nextIdentity("user_", _session.userId));
    _refreshApi = std::make_unique<NakamaClient>(_settings.baseUrl, _settings.serverKey);
    _refreshApi->setObjectName(nextIdentity("refresh_", _session.userId));
}

// A new session also clears a remembered refusal; otherwise fresh() would keep throwing the old
// error once this session nears expiry.
void ChatConnection::replaceSession(Session session)
{
    _session = std::move(session);
    _expired = nullptr;
    if (onSession)
        onSession(_session);
}

// Sets just the flag and leaves the socket open. While it is set, _lost() does nothing and
// connectNow() fails.
void ChatConnection::setClosed(bool closed)
{
    _closed = closed;
}

QCoro::Task<Session> ChatConnection::fresh()
{
    if (!_session.expiresWithin(_settings.refreshAheadSeconds))
        co_return Session(_session); // QCoro would move from the member
    // A refused refresh token stays refused: ask the service only once.
    if (_expired)
        std::rethrow_exception(_expired);
    std::function<QCoro::Task<Session>()> start = [this] { return _refresh(); };
    co_return co_await _refreshing->join(std::move(start));
}

// Runs inside the shared flight. An error answer from the service is final and remembered in
// _expired; a transport failure is not, so a later call may try again.
QCoro::Task<Session> ChatConnection::_refresh()
{
    QPointer<ChatConnection> self(this);
    std::exception_ptr failure;
    bool refused = false;
    Session next;
    try {
        next = co_await _refreshApi->sessionRefresh(_session.refreshToken, _settings.refreshTimeoutMs);
    } catch (const ResponseError &answer) {
        refused = true;
        failure = std::make_exception_ptr(ServerError(QStringLiteral("SESSION_EXPIRED"), QString(),
                                                      QStringLiteral("서버 응답 %1: %2")
                                                          .arg(answer.statusCode())
                                                          .arg(answer.message().value_or(QString()))));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        throw StateError(lostMessage);
    if (failure) {
        // _expired is set before the signal, so a listener that calls fresh() during it gets the
        // stored error once the token nears expiry, not another request.
        if (refused && !_expired) {
            _expired = failure;
            emit sessionExpired();
        }
        std::rethrow_exception(failure);
    }
    _session = next;
    if (onSession)
        onSession(_session);
    Diagnostics::instance().debug(QStringLiteral("로그인 갱신"),
                                  QStringLiteral("다음 만료 ")
                                      + _session.expiresAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    co_return Session(_session);
}

// Suppose two requests are refused with token A. The first refreshes to B; the second arrives with
// A, sees B in _session and takes it without another refresh.
QCoro::Task<Session> ChatConnection::_renew(Session stale)
{
    if (_session.token != stale.token)
        co_return Session(_session); // another caller renewed it meanwhile
    if (_expired)
        std::rethrow_exception(_expired);
    std::function<QCoro::Task<Session>()> start = [this] { return _refresh(); };
    co_return co_await _refreshing->join(std::move(start));
}

// The action may run twice, so it must be repeatable. Failures from the session, the request or
// the repeat all pass through requestFailure, which classifies them before they are rethrown.
QCoro::Task<QJsonObject> ChatConnection::rest(QString where, RestAction action)
{
    QElapsedTimer started;
    started.start();
    const QString base = _settings.baseUrl;
    std::exception_ptr failure;
    try {
        Session session = co_await fresh();
        QJsonObject result;
        // The refusal is noted here because co_await is not allowed in a handler. A second refusal
        // after the renewal reaches the outer handler, so there is one retry at most.
        bool refused = false;
        try {
            result = co_await action(*_api, session);
        } catch (const ResponseError &answer) {
            if (answer.statusCode() != unauthenticated)
                throw;
            refused = true;
        }
        if (refused) {
            session = co_await _renew(session);
            result = co_await action(*_api, session);
        }
        ServerStatus::instance().reachable(base);
        Diagnostics::instance().debug(where, QString::number(started.elapsed()) + QStringLiteral("ms"));
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    const ClassifiedFailure classified = co_await requestFailure(where, failure, base);
    classified.rethrow();
}

QCoro::Task<QJsonObject> ChatConnection::rpc(QString id, QJsonObject payload)
{
    const int timeoutMs = _settings.restTimeoutMs;
    // Captures by value, since the action runs after a possible session refresh and may run again.
    RestAction action = [id, payload, timeoutMs](NakamaClient &api, const Session &session) {
        return api.rpc(session, id, payload, timeoutMs);
    };
    co_return co_await rest(QStringLiteral("RPC ") + id, std::move(action));
}

// Fails at once while disconnected instead of queueing the request. A time-out is treated as a
// dead connection, whereas an error answer from the service leaves the connection alone.
QCoro::Task<rt::Envelope> ChatConnection::rt(rt::Envelope request)
{
    QPointer<RealtimeSocket> socket = _socket;
    if (!_connected || !socket) {
        Diagnostics::instance().error(QStringLiteral("실시간 요청"), QStringLiteral("연결이 끊긴 상태"));
        throw StateError(lostMessage);
    }
    QPointer<ChatConnection> self(this);
    bool timedOut = false;
    bool dropped = false;
    std::exception_ptr failure;
    try {
        co_return co_await socket->request(std::move(request), _settings.realtimeTimeoutMs);
    } catch (const TransportError &error) {
        timedOut = error.isTimeout();
        dropped = !timedOut;
        failure = std::current_exception();
    } catch (const RealtimeError &error) {
        // An error answer of the service reads like a REST one: its code in the message.
        failure = std::make_exception_ptr(ServerError::from(ResponseError(0, error.code(), error.message())));
    } catch (...) {
        failure = std::current_exception();
    }
    if (timedOut) {
        Diagnostics::instance().error(QStringLiteral("실시간 요청"),
                                      QStringLiteral("응답 없음 (%1초)").arg(_settings.realtimeTimeoutMs / 1000));
        // The socket captured at the start is reported, so if a newer one has replaced it
        // meanwhile, _lost() ignores the call.
        if (self)
            _lost(socket);
        throw StateError(silentMessage);
    }
    if (dropped)
        throw StateError(lostMessage); // the socket closed under the request
    std::rethrow_exception(failure);
}

void ChatConnection::rtDetached(rt::Envelope request)
{
    if (!_connected || !_socket)
        return;
    // The lambda captures nothing: its arguments live in the coroutine, which may outlast both the
    // lambda and this call.
    auto send = [](QPointer<RealtimeSocket> socket, rt::Envelope envelope, int timeoutMs) -> QCoro::Task<> {
        try {
            if (socket)
                co_await socket->request(std::move(envelope), timeoutMs);
        } catch (...) {
        }
    };
    runDetached(send(_socket, std::move(request), _settings.realtimeTimeoutMs));
}

QCoro::Task<> ChatConnection::_statusUpdate(RealtimeSocket *socket)
{
    co_await socket->request(statusUpdate(), _settings.realtimeTimeoutMs);
}

// Returns once the new socket has answered a status update and afterConnect has finished;
// otherwise it throws. It does not retry by itself, which is left to _reconnectLoop().
QCoro::Task<> ChatConnection::connectNow()
{
    QPointer<ChatConnection> self(this);
    const Session session = co_await fresh();
    if (!self || _closed)
        throw StateError(lostMessage);

    RealtimeSocket *old = _socket;
    auto *socket = new RealtimeSocket(nextIdentity("ws_", session.userId), this);
    // Everything a socket reports passes only while it is the current one.
    connect(socket, &RealtimeSocket::closed, this, [this, socket] { _lost(socket); });
    connect(socket, &RealtimeSocket::failed, this, [this, socket] { _lost(socket); });
    connect(socket, &RealtimeSocket::channelMessage, this, [this, socket](const WireMessage &message) {
        if (socket == _socket && !_closed)
            emit channelMessage(message);
    });
    connect(socket, &RealtimeSocket::notification, this, [this, socket](const WireNotification &item) {
        if (socket == _socket && !_closed)
            emit notification(item);
    });
    connect(socket, &RealtimeSocket::presence, this,
            [this, socket](const QList<WirePresence> &joins, const QList<WirePresence> &leaves) {
                if (socket == _socket && !_closed)
                    emit presence(joins, leaves);
            });
    // Made current before it is opened, so its events pass the tests above and those of the old
    // socket no longer do. The joined rooms belonged to the old socket and are forgotten with it.
    _socket = socket;
    joined.clear();
    if (old) {
        // Disconnected first, so closing the old socket on purpose is not taken for a loss. The
        // closing itself runs detached and does not delay the new connection.
        old->disconnect(this);
        auto retire = [](QPointer<RealtimeSocket> socket) -> QCoro::Task<> {
            if (!socket)
                co_return;
            co_await socket->close();
            if (socket)
                socket->deleteLater();
        };
        runDetached(retire(old));
    }
    socket->open(_settings.realtimeUrl(), session.token);

    QPointer<RealtimeSocket> guard(socket);
    co_await _statusUpdate(socket);
    if (!self || _closed)
        throw StateError(lostMessage);
    if (!guard || guard != _socket)
        throw StateError(lostMessage); // replaced by a newer attempt meanwhile

    // Must come before afterConnect, because rt() refuses requests while _connected is false.
    _setConnected(true);
    _check.start(_settings.checkIntervalMs);
    if (afterConnect)
        co_await afterConnect();
}

// Returns early when nothing changes, so repeated losses send one signal and one log entry.
void ChatConnection::_setConnected(bool value)
{
    if (value == _connected)
        return;
    _connected = value;
    emit connection(value);
    ServerStatus::instance().setSocketDown(!value);
    Diagnostics::instance().info(QStringLiteral("실시간 연결"), value ? QStringLiteral("연결됨") : QStringLiteral("끊김"));
}

// Reports from a replaced socket, or after closing, are dropped. Several signals for one loss are
// harmless: _loopRunning keeps the number of loops at one.
void ChatConnection::_lost(RealtimeSocket *socket)
{
    if (_closed || socket != _socket)
        return;
    _check.stop();
    _setConnected(false);
    runDetached([]() -> QCoro::Task<> { co_await ServerStatus::instance().probe(); }());
    if (!_loopRunning)
        runDetached(_reconnectLoop());
}

void ChatConnection::reconnectLater()
{
    if (!_closed && !_connected && !_loopRunning)
        runDetached(_reconnectLoop());
}

QCoro::Task<> ChatConnection::_reconnectLoop()
{
    QPointer<ChatConnection> self(this);
    // Set before the first suspension, so a loss reported during the first attempt does not start
    // a second loop.
    _loopRunning = true;
    int delayMs = _settings.backoffFirstMs;
    int attempts = 0;
    while (self && !_closed && !_connected) {
        std::exception_ptr failure;
        try {
            co_await connectNow();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        // Normally _connected is now true and the loop ends. If the connection was lost again
        // during afterConnect, the next attempt follows without a delay.
        if (!failure)
            continue;
        // The attempt may have marked the connection up before failing.
        _setConnected(false);
        if (!_expired && !_closed) {
            // A healthy service that does not take the socket may no longer take the session.
            const ProbeResult health = co_await ServerStatus::instance().probe(true);
            if (!self)
                co_return;
            // This may renew a revoked session, which the next attempt then uses, or set _expired,
            // which ends the loop below.
            if (health.state == ServerState::ok)
                co_await _checkSession();
            if (!self)
                co_return;
        }
        if (_expired)
            break; // the sign-in has ended: nothing to reconnect
        QString text;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            text = diagnostics::typeName(error) + QStringLiteral(": ") + diagnostics::textOf(error);
        } catch (...) {
            text = QStringLiteral("unknown");
        }
        text += QStringLiteral(" (%1초 뒤 다시)").arg(delayMs / 1000.0);
        // The first failure is logged as an error and later ones as debug, so a long outage does
        // not fill the error log.
        if (attempts == 0)
            Diagnostics::instance().error(QStringLiteral("다시 연결"), text);
        else
            Diagnostics::instance().debug(QStringLiteral("다시 연결"), text);
        _wake.emplace();
        // Waiting on a copy keeps the latch usable even if the connection, and _wake with it, is
        // destroyed meanwhile.
        const Latch wake = *_wake;
        co_await wake.wait(delayMs);
        if (!self)
            co_return;
        _wake.reset();
        // With a first delay of 1000, a doubling limit of 8000 and a maximum of 15000, the waits
        // are 1000, 2000, 4000, 8000 and then 15000. Waking early does not reset the delay.
        delayMs = delayMs < _settings.backoffDoubleBelowMs ? delayMs * 2 : _settings.backoffMaxMs;
        ++attempts;
    }
    if (self)
        _loopRunning = false;
}

// The account data is discarded; the request is made so that rest() notices a refused token and
// renews it.
QCoro::Task<> ChatConnection::_checkSession()
{
    const int timeoutMs = _settings.restTimeoutMs;
    RestAction action = [timeoutMs](NakamaClient &api, const Session &session) {
        return api.call("GET", QStringLiteral("/v2/account"), {}, session.token, std::nullopt, timeoutMs);
    };
    try {
        co_await rest(QStringLiteral("로그인 확인"), std::move(action));
    } catch (...) {
        // Logged by rest; an ended session has been announced there.
    }
}

// While connected it probes the current socket; while disconnected it hurries the reconnection
// along. Without a socket there is nothing to check, and reconnectLater() covers that case.
QCoro::Task<> ChatConnection::check()
{
    if (_closed || !_socket)
        co_return;
    QPointer<ChatConnection> self(this);
    QPointer<RealtimeSocket> socket = _socket;
    if (_connected) {
        std::exception_ptr failure;
        try {
            co_await _statusUpdate(socket);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            Diagnostics::instance().debug(QStringLiteral("연결 확인"),
                                          QStringLiteral("응답 없음: ") + diagnostics::textOf(failure));
            _lost(socket);
        } else if (afterCheck) {
            afterCheck();
        }
        co_return;
    }
    // Cuts the back-off short if the loop is waiting; the _lost() call after it starts a loop if
    // none is running.
    if (_wake && !_wake->fired())
        _wake->fire();
    _lost(socket);
}

// Returns normally on a time-out as well, so the caller must look at connected() afterwards.
QCoro::Task<> ChatConnection::waitConnected()
{
    if (_connected || _closed)
        co_return;
    Latch up;
    // Subscribed before check() runs, so a connection that comes up quickly is not missed.
    const auto held = connect(this, &ChatConnection::connection, this, [up](bool value) mutable {
        if (value)
            up.fire();
    });
    QPointer<ChatConnection> self(this);
    runDetached(check());
    co_await up.wait(_settings.waitConnectedMs);
    if (self)
        disconnect(held);
}

QCoro::Task<> ChatConnection::close()
{
    // Set before the socket closes, so its closed signal does not start a reconnection. The
    // socket-down status is cleared too, since this disconnection is intended.
    _closed = true;
    _check.stop();
    ServerStatus::instance().setSocketDown(false);
    if (QPointer<RealtimeSocket> socket = _socket)
        co_await socket->close();
}

} // namespace quillo::service

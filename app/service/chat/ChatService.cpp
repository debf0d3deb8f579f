#include "ChatService.h"

#include "ChatConnection.h"
#include "HistoryStore.h"
#include "RoomData.h"
#include "SyncQueue.h"
#include "diagnostics/Async.h"
#include "diagnostics/Diagnostics.h"
#include "service/FailRequest.h"
#include "service/ServerError.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace quillo::service {

using diagnostics::ignoringFailure;
using diagnostics::runDetached;

namespace {

bool isNetworkFailure(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ServerError &error) {
        return error.isNetwork();
    } catch (...) {
    }
    return false;
}

const int registered = [] {
    qRegisterMetaType<ChatRoom>();
    qRegisterMetaType<ChatAlert>();
    qRegisterMetaType<ChatMessage>();
    qRegisterMetaType<Person>();
    qRegisterMetaType<FriendEntry>();
    return 0;
}();

} // namespace

ChatService::ChatService(ChatSettings settings, QObject *parent)
    : QObject(parent)
    , _settings(std::move(settings))
    , _conn(std::make_unique<ChatConnection>(_settings))
    , _syncQueue(std::make_unique<SyncQueue>())
{
    connect(_conn.get(), &ChatConnection::connection, this, &ChatService::connection);
    connect(_conn.get(), &ChatConnection::sessionExpired, this, &ChatService::sessionExpired);
    connect(_conn.get(), &ChatConnection::channelMessage, this, &ChatService::_onMessage);
    connect(_conn.get(), &ChatConnection::notification, this, &ChatService::_onNotification);
    connect(_conn.get(), &ChatConnection::presence, this, &ChatService::_onStatus);
    _conn->afterConnect = [this] { return _afterConnect(); };
    // Every change of the model passes here, so the store follows it without a path of its own.
    connect(this, &ChatService::updates, this, &ChatService::_remember);
    _conn->afterCheck = [this] {
        if (_sinceMs == 0)
            runDetached(ignoringFailure(syncRooms()));
    };
}

ChatService::~ChatService() = default;

QCoro::Task<> ChatService::start(Session session)
{
    _conn->begin(std::move(session));
    _startedAt = QDateTime::currentDateTimeUtc();
    const bool stored = _openHistory();
    _syncBehind = stored;
    QPointer<ChatService> self(this);
    std::exception_ptr failure;
    try {
        const int timeoutMs = _settings.restTimeoutMs;
        // Named: a temporary in a co_await expression is destroyed twice by GCC 12.
        ChatConnection::RestAction action = [timeoutMs](NakamaClient &api, const Session &current) {
            return api.call("GET", QStringLiteral("/v2/account"), {}, current.token, std::nullopt, timeoutMs);
        };
        const QJsonObject account = co_await _conn->rest(QStringLiteral("내 계정"), std::move(action));
        if (!self)
            co_return;
        _me = Person::fromUser(account.value(QStringLiteral("user")).toObject());
        if (_store)
            _store->saveMe(_me);

        std::exception_ptr connectFailure;
        try {
            co_await _conn->connectNow();
        } catch (...) {
            connectFailure = std::current_exception();
        }
        if (connectFailure) {
            const ClassifiedFailure classified =
                co_await requestFailure(QStringLiteral("실시간 연결"), connectFailure, _settings.baseUrl);
            classified.rethrow();
        }
        co_await loadFriends();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self)
        co_return;
    if (!stored || !isNetworkFailure(failure))
        std::rethrow_exception(failure);
    // The stored rooms stay readable; the reconnection loop brings the service in when it can.
    diagnostics::Diagnostics::instance().info(QStringLiteral("대화 기록"), QStringLiteral("서버 없이 저장된 대화로 시작합니다"));
    _offline = true;
    _conn->reconnectLater();
}

bool ChatService::_openHistory()
{
    _store = HistoryStore::open(_settings.historyFolder, userId(), _settings.historyKeep);
    if (!_store)
        return false;
    StoredHistory stored = _store->load(_settings.historyLimit);
    if (!stored.me)
        return false; // never filled by a started service
    _me = *stored.me;
    for (const ChatRoom &room : std::as_const(stored.rooms))
        _rooms.insert(room.id(), room);
    for (const ChatRoom &room : rooms())
        emit updates(room);
    return true;
}

void ChatService::_remember(const ChatRoom &room)
{
    if (!_store)
        return;
    const ChatRoom current = _rooms.value(room.id());
    if (current == room)
        _store->touch(room);
    else if (!current)
        _store->drop(room.id());
}

QCoro::Task<> ChatService::_catchUp()
{
    const int timeoutMs = _settings.restTimeoutMs;
    ChatConnection::RestAction action = [timeoutMs](NakamaClient &api, const Session &current) {
        return api.call("GET", QStringLiteral("/v2/account"), {}, current.token, std::nullopt, timeoutMs);
    };
    QPointer<ChatService> self(this);
    const QJsonObject account = co_await _conn->rest(QStringLiteral("내 계정"), std::move(action));
    if (!self)
        co_return;
    _me = Person::fromUser(account.value(QStringLiteral("user")).toObject());
    if (_store)
        _store->saveMe(_me);
    co_await loadFriends();
}

QCoro::Task<> ChatService::_afterConnect()
{
    runDetached(_followFriends());
    if (_offline) {
        _offline = false;
        runDetached(ignoringFailure(_catchUp()));
    }
    _sinceMs = 0;
    // Started from the store: the stored rooms are on screen, so the first sync need not hold
    // the start up.
    if (std::exchange(_syncBehind, false))
        runDetached(ignoringFailure(syncRooms()));
    else
        co_await ignoringFailure(syncRooms());
}

QCoro::Task<> ChatService::close()
{
    if (_store)
        _store->flush();
    co_await _conn->close();
}

QCoro::Task<> ChatService::checkConnection()
{
    co_await _conn->check();
}

void ChatService::replaceSession(Session session)
{
    _conn->replaceSession(std::move(session));
}

void ChatService::setOnSession(SessionCallback callback)
{
    _conn->onSession = std::move(callback);
}

const QString &ChatService::userId() const
{
    return _conn->userId();
}

const Session &ChatService::session() const
{
    return _conn->session();
}

bool ChatService::isConnected() const
{
    return _conn->connected();
}

bool ChatService::isClosed() const
{
    return _conn->closed();
}

QList<ChatRoom> ChatService::rooms() const
{
    QList<ChatRoom> list = _rooms.values();
    std::sort(list.begin(), list.end(), [](const ChatRoom &a, const ChatRoom &b) {
        if (a.lastTime() != b.lastTime())
            return a.lastTime() > b.lastTime();
        return a.id() < b.id();
    });
    return list;
}

ChatRoom ChatService::room(const QString &roomId) const
{
    return _rooms.value(roomId);
}

QCoro::Task<QJsonObject> ChatService::_rpc(QString id, QJsonObject payload)
{
    co_return co_await _conn->rpc(std::move(id), std::move(payload));
}

} // namespace quillo::service

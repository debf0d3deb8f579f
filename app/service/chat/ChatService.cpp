#include "ChatService.h"

#include "ChatConnection.h"
#include "RoomData.h"
#include "SyncQueue.h"
#include "diagnostics/Async.h"
#include "service/FailRequest.h"

#include <algorithm>

namespace quillo::service {

using diagnostics::runDetached;

namespace {

// Started and not awaited, its failure ignored.
QCoro::Task<> ignoring(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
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
    _conn->afterCheck = [this] {
        if (_sinceMs == 0)
            runDetached(ignoring(syncRooms()));
    };
}

ChatService::~ChatService() = default;

QCoro::Task<> ChatService::start(Session session)
{
    _conn->begin(std::move(session));
    const int timeoutMs = _settings.restTimeoutMs;
    // Named: a temporary in a co_await expression is destroyed twice by GCC 12.
    ChatConnection::RestAction action = [timeoutMs](NakamaClient &api, const Session &current) {
        return api.call("GET", QStringLiteral("/v2/account"), {}, current.token, std::nullopt, timeoutMs);
    };
    const QJsonObject account = co_await _conn->rest(QStringLiteral("내 계정"), std::move(action));
    _me = Person::fromUser(account.value(QStringLiteral("user")).toObject());

    std::exception_ptr failure;
    try {
        co_await _conn->connectNow();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const ClassifiedFailure classified =
            co_await requestFailure(QStringLiteral("실시간 연결"), failure, _settings.baseUrl);
        classified.rethrow();
    }
    co_await loadFriends();
}

QCoro::Task<> ChatService::_afterConnect()
{
    runDetached(_followFriends());
    _sinceMs = 0;
    co_await ignoring(syncRooms());
}

QCoro::Task<> ChatService::close()
{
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

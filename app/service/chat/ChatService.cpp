/*
 * Runs a signed-in user's chat: it opens the local history, connects to the service and keeps the
 * rooms, drafts and profile in memory. start() shows stored rooms first and then fetches the
 * account, connects and loads friends; on a network failure it carries on from the store. The
 * connection calls back through signals and two hooks, and _afterConnect begins a room sync after
 * a connect. _offline, _syncBehind and _sinceMs carry the state between start() and those hooks,
 * so they have to be set before connecting. _reconnected wakes sends that wait for the connection.
 */
#include "ChatService.h"

#include "ChatConnection.h"
#include "HistoryStore.h"
#include "RoomData.h"
#include "RoomModel.h"
#include "SyncQueue.h"
#include "diagnostics/Async.h"
#include "diagnostics/Diagnostics.h"
#include "prefs/AppPrefs.h"
#include "service/FailRequest.h"
#include "service/ServerError.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace quillo::service {

using diagnostics::ignoringFailure;
using diagnostics::runDetached;

namespace {

// Newest stored messages of each room read at start: a screenful or two. The store is decrypted
// page by page, so a start reads little of it; scrolling back reads the rest from it.
constexpr int storedAtStart = 30;

// Rethrows the stored exception to learn its type, so it must not be given a null pointer.
// Anything other than a ServerError counts as not a network failure.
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

// The initialiser runs at load time, so Qt knows these types before a queued signal has to carry
// them.
const int registered = [] {
    qRegisterMetaType<ChatRoom>();
    qRegisterMetaType<RoomChanges>();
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
    connect(_conn.get(), &ChatConnection::connection, this, [this](bool up) {
        // The new latch is in place before the old one fires, so a send that wakes and waits again
        // gets the next reconnection and not the latch already fired.
        if (up)
            std::exchange(_reconnected, Latch()).fire();
    });
    connect(_conn.get(), &ChatConnection::sessionExpired, this, &ChatService::sessionExpired);
    connect(_conn.get(), &ChatConnection::channelMessage, this, &ChatService::_onMessage);
    connect(_conn.get(), &ChatConnection::notification, this, &ChatService::_onNotification);
    connect(_conn.get(), &ChatConnection::presence, this, &ChatService::_onStatus);
    _conn->afterConnect = [this] { return _afterConnect(); };
    _conn->afterCheck = [this] {
        // _afterConnect sets the mark to zero. If it is still zero at a later check, the full sync
        // is asked for again.
        if (_sinceMs == 0)
            runDetached(ignoringFailure(syncRooms()));
    };
}

ChatService::~ChatService() = default;

// Ends in one of three ways: connected, started from stored rooms with reconnection under way, or
// an exception. If the service is destroyed meanwhile, it returns without an error.
QCoro::Task<> ChatService::start(Session session)
{
    _conn->begin(std::move(session));
    _startedAt = QDateTime::currentDateTimeUtc();
    const bool stored = _openHistory();
    // Set before connecting, because _afterConnect reads it to decide whether the start waits for
    // the first sync.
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

        // Kept apart from the outer failure because classifying it needs a co_await, which a catch
        // handler cannot contain. The classified error is then thrown into the outer try and
        // handled like the others.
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
    // Going on offline takes both stored rooms to show and a failure of the network. A refusal by
    // the service, such as a rejected session, is passed on even when there is history.
    if (!stored || !isNetworkFailure(failure))
        std::rethrow_exception(failure);
    // The stored rooms stay readable; the reconnection loop brings the service in when it can.
    diagnostics::Diagnostics::instance().info(QStringLiteral("대화 기록"), QStringLiteral("서버 없이 저장된 대화로 시작합니다"));
    // Tells the next _afterConnect to fetch the account and friends that this start could not
    // load.
    _offline = true;
    _conn->reconnectLater();
}

// True only if the store opened and holds a profile, meaning there is something to start from
// without the service. Drafts are filled in on every path.
bool ChatService::_openHistory()
{
    _store = HistoryStore::open(_settings.historyFolder, userId(), _settings.historyKey, _settings.historyKeep);
    // Drafts an earlier version kept in the clear among the preferences move here.
    QHash<QString, QString> earlier;
    if (prefs::AppPrefs::isLoaded())
        earlier = prefs::AppPrefs::instance().takeDrafts(userId());
    if (!_store) {
        _drafts = earlier;
        return false;
    }
    StoredHistory stored = _store->load(storedAtStart);
    _drafts = stored.drafts;
    for (auto it = earlier.constBegin(); it != earlier.constEnd(); ++it) {
        // A draft from the preferences replaces a stored one for the same key, and is written to
        // the store at once.
        _drafts.insert(it.key(), it.value());
        _store->saveDraft(it.key(), it.value());
    }
    if (!stored.me)
        return false; // never filled by a started service
    _me = *stored.me;
    for (const ChatRoom &room : std::as_const(stored.rooms))
        _rooms.insert(room.id(), room);
    // A second pass, so that a slot for roomAdded can already look up every stored room, and the
    // rooms are announced in sorted order.
    for (const ChatRoom &room : rooms()) {
        _announced.insert(room.id());
        _remember(room);
        emit roomAdded(room);
    }
    return true;
}

// Compares the handle with the room now held under its id. The same room is saved, and an id no
// longer held is dropped from the store. If another room has taken the id, nothing happens, so a
// stale handle cannot overwrite or delete the newer history.
void ChatService::_remember(const ChatRoom &room, const QStringList &messageIds)
{
    if (!_store)
        return;
    const ChatRoom current = _rooms.value(room.id());
    if (current == room)
        _store->touch(room, messageIds);
    else if (!current)
        _store->drop(room.id());
}

// Does the part of start() that an offline start missed: the profile first, then the friends.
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
        // Cleared before the work begins, so a further reconnection does not start a second
        // catch-up.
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
    // Closing begins before the latch fires and is awaited last, so sends woken in between do not
    // wait for a reconnection that will not come.
    auto closing = _conn->close();
    // Messages waiting for the connection to come back end now.
    std::exchange(_reconnected, Latch()).fire();
    co_await std::move(closing);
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

// Newest activity first. Equal times fall back to the id, so the order does not change from call
// to call.
QList<ChatRoom> ChatService::rooms() const
{
    QList<ChatRoom> list = _rooms.values();
    // A group just made or joined has no message yet: it sorts by when it came, not below rooms
    // whose last message is years old.
    std::sort(list.begin(), list.end(), [](const ChatRoom &a, const ChatRoom &b) {
        if (a.activeAt() != b.activeAt())
            return a.activeAt() > b.activeAt();
        return a.id() < b.id();
    });
    return list;
}

// An unknown id gives a null room, which requireRoom turns into an error when it is used for
// sending.
ChatRoom ChatService::room(const QString &roomId) const
{
    return _rooms.value(roomId);
}

QCoro::Task<QJsonObject> ChatService::_rpc(QString id, QJsonObject payload)
{
    co_return co_await _conn->rpc(std::move(id), std::move(payload));
}

} // namespace quillo::service

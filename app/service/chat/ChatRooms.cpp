// Rooms and messages: the room-list sync queue, joins, history, room state, live messages and
// read marks.
#include "ChatService.h"

#include "ChatConnection.h"
#include "Payload.h"
#include "RoomData.h"
#include "RoomModel.h"
#include "Latch.h"
#include "SyncQueue.h"
#include "diagnostics/Async.h"
#include "diagnostics/Diagnostics.h"
#include "diagnostics/Failures.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>
#include <limits>

namespace quillo::service {

using diagnostics::Diagnostics;
using diagnostics::ignoringFailure;
using diagnostics::runDetached;
using diagnostics::StateError;
namespace rt = nakama::realtime;

namespace {

const QString notListed = QStringLiteral("방을 목록에서 찾지 못했습니다");

} // namespace

QCoro::Task<> ChatService::syncRooms()
{
    QPointer<ChatService> self(this);
    std::function<QCoro::Task<>()> job = [self]() -> QCoro::Task<> {
        if (self)
            co_await self->_syncRooms();
    };
    co_await _syncQueue->run(std::move(job));
}

QCoro::Task<> ChatService::_syncRooms()
{
    QPointer<ChatService> self(this);
    // What was asked decides whether the answer is the full list: `_sinceMs` may be reset while
    // the request is out (a room just joined asks for a full list next).
    const qint64 since = _sinceMs;
    const QJsonObject answer = co_await _rpc(QLatin1String("chat_list"), payload("since", double(since)));
    if (!self)
        co_return;
    // A full list names every room of the user: one it leaves out (say, one the user was removed
    // from while away, or one only the history store remembered) is gone.
    const bool full = since == 0 && answer.value(QStringLiteral("rooms")).isArray();
    if (const qint64 days = roomModel::integerOf(answer.value(QStringLiteral("mediaKeepDays")), 0); days > 0)
        _mediaKeepDays = int(std::min<qint64>(days, std::numeric_limits<int>::max()));
    QSet<QString> listed;
    QList<ChatRoom> toLoad;
    QHash<QString, RoomDelta> listedChanges;
    QList<ChatRoom> appeared;
    for (const QJsonValue &value : answer.value(QStringLiteral("rooms")).toArray()) {
        const QJsonObject entry = value.toObject();
        const QString roomId = entry.value(QStringLiteral("roomId")).toString();
        if (roomId.isEmpty())
            continue; // not a room entry
        listed.insert(roomId);
        if (entry.value(QStringLiteral("left")).toBool(false)) {
            _forgetRoom(roomId);
            continue;
        }
        ChatRoom room = _rooms.value(roomId);
        if (!room) {
            const QString target = entry.value(QStringLiteral("target")).toString();
            if (target.isEmpty())
                continue; // a room that cannot be joined is not shown
            room = ChatRoom(roomId, roomModel::integerOf(entry.value(QStringLiteral("kind"))) == 3, target);
            _rooms.insert(roomId, room);
            appeared.append(room);
            _appearing.insert(roomId);
        }
        RoomDelta changes = roomModel::applyListEntry(room._data(), entry);
        // A room to join is announced once its messages and members are loaded.
        if (_conn->joined.contains(roomId) && _announced.contains(roomId)) {
            _announce(room, changes);
        } else {
            listedChanges[roomId] += changes;
            if (!toLoad.contains(room))
                toLoad.append(room);
        }
    }
    if (full) {
        for (const QString &roomId : _rooms.keys())
            if (!listed.contains(roomId))
                _forgetRoom(roomId);
    }
    std::exception_ptr failure;
    try {
        co_await _loadRooms(std::move(toLoad), std::move(listedChanges));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    for (const ChatRoom &room : std::as_const(appeared))
        _appearing.remove(room.id());
    if (failure)
        std::rethrow_exception(failure);
    // A room someone else just opened (a first message, an invitation with one) arrives with its
    // history rather than as live messages: its news alerts here, once.
    for (const ChatRoom &room : std::as_const(appeared))
        if (_rooms.value(room.id()) == room)
            _alertIfNews(room);
    // A reset while this sync ran stands: the next one asks for the full list.
    if (_sinceMs == since)
        _sinceMs = roomModel::integerOf(answer.value(QStringLiteral("serverMs")), _sinceMs);
}

namespace {

// The room loads of one sync that are still running, and the first failure among them.
struct LoadWindow {
    int running = 0;
    std::exception_ptr failure;
    Latch slotFree;
};

} // namespace

QCoro::Task<> ChatService::_loadRooms(QList<ChatRoom> rooms, QHash<QString, RoomDelta> listed)
{
    // Each room's join, history and state go one after another; several rooms go at once, so a
    // full sync is not the sum of every round trip. The first failure stops new loads and, once
    // the running ones end, fails the sync.
    QPointer<ChatService> self(this);
    auto window = std::make_shared<LoadWindow>();
    const int width = std::max(1, _settings.syncWindow);
    for (const ChatRoom &room : rooms) {
        while (window->running >= width) {
            window->slotFree = Latch();
            const Latch freed = window->slotFree;
            co_await freed.wait();
        }
        if (window->failure || !self)
            break;
        ++window->running;
        auto load = [](QPointer<ChatService> self, ChatRoom room, RoomDelta listed,
                       std::shared_ptr<LoadWindow> window) -> QCoro::Task<> {
            try {
                if (self)
                    co_await self->_loadRoom(room, std::move(listed));
            } catch (...) {
                if (!window->failure)
                    window->failure = std::current_exception();
            }
            --window->running;
            window->slotFree.fire();
        };
        runDetached(load(self, room, listed.value(room.id()), window));
    }
    while (window->running > 0) {
        window->slotFree = Latch();
        const Latch freed = window->slotFree;
        co_await freed.wait();
    }
    if (window->failure)
        std::rethrow_exception(window->failure);
}

QCoro::Task<> ChatService::_loadRoom(ChatRoom room, RoomDelta listed)
{
    QPointer<ChatService> self(this);
    co_await _joinRoom(room);
    if (!self)
        co_return;
    RoomDelta changes = std::move(listed);
    changes += co_await _loadHistory(room);
    if (!self)
        co_return;
    changes += co_await _loadState(room);
    if (!self || _rooms.value(room.id()) != room)
        co_return;
    if (_announced.contains(room.id())) {
        _announce(room, changes);
        co_return;
    }
    _announced.insert(room.id());
    _remember(room);
    emit roomAdded(room);
}

QCoro::Task<> ChatService::_joinRoom(ChatRoom room)
{
    rt::Envelope request;
    auto *join = request.mutable_channel_join();
    join->set_target(room.target().toStdString());
    join->set_type(room.isGroup() ? rt::ChannelJoin::GROUP : rt::ChannelJoin::DIRECT_MESSAGE);
    join->mutable_persistence()->set_value(true);
    join->mutable_hidden()->set_value(false);
    QPointer<ChatService> self(this);
    co_await _conn->rt(std::move(request));
    if (self)
        _conn->joined.insert(room.id());
}

QCoro::Task<RoomDelta> ChatService::_loadState(ChatRoom room)
{
    const QJsonObject state =
        co_await _rpc(QLatin1String("chat_room_state"), payload("roomId", room.id()));
    co_return roomModel::applyState(room._data(), state);
}

void ChatService::_onMessage(const WireMessage &message)
{
    ChatRoom room = _rooms.value(message.channelId);
    Diagnostics::instance().debug(QStringLiteral("메시지 받음"), room ? room.title() : QStringLiteral("처음 보는 방"));
    if (!room) {
        // It arrives with the room's history when the sync joins the room.
        runDetached(ignoringFailure(syncRooms()));
        return;
    }
    const RoomDelta changes = roomModel::apply(room._data(), message);
    _announce(room, changes);
    if (!changes.added.isEmpty() && message.senderId != userId() && !_appearing.contains(room.id()))
        emit alerts(ChatAlert{AlertKind::message, room});
}

void ChatService::_announce(const ChatRoom &room, const RoomDelta &delta)
{
    // A room still loading is announced whole, with what arrived meanwhile, once it has loaded.
    if (delta.isEmpty() || !_announced.contains(room.id()))
        return;
    const RoomData &data = room._data();
    QStringList touched;
    // Removals first, then additions at their places now, in order: a model that applies them
    // one by one ends where the room is.
    QSet<QString> done;
    for (const QString &id : delta.removed) {
        if (done.contains(id) || (delta.added.contains(id) && !data.messageAt.contains(id)))
            continue;
        done.insert(id);
        emit messageRemoved(room, id);
    }
    QList<int> added;
    for (const QString &id : delta.added) {
        if (const int at = data.messageAt.value(id, -1); at >= 0) {
            added.append(at);
            touched.append(id);
        }
    }
    std::sort(added.begin(), added.end());
    added.erase(std::unique(added.begin(), added.end()), added.end());
    for (qsizetype i = 0; i < added.size();) {
        qsizetype run = 1;
        while (i + run < added.size() && added[i + run] == added[i] + run)
            ++run;
        emit messagesAdded(room, added[i], int(run));
        i += run;
    }
    done.clear();
    for (const QString &id : delta.changed) {
        const int at = data.messageAt.value(id, -1);
        if (at < 0 || done.contains(id) || delta.added.contains(id))
            continue;
        done.insert(id);
        touched.append(id);
        emit messageChanged(room, at);
    }
    _remember(room, touched);
    if (delta.room)
        emit roomChanged(room, delta.room);
}

void ChatService::_alertIfNews(const ChatRoom &room)
{
    const QList<ChatMessage> &messages = room.messages();
    if (messages.isEmpty() || room.unreadFor(userId()) == 0)
        return;
    const ChatMessage &newest = messages.constLast();
    if (newest.senderId != userId() && newest.time >= _startedAt)
        emit alerts(ChatAlert{AlertKind::message, room});
}

void ChatService::_forgetRoom(const QString &roomId)
{
    const ChatRoom room = _rooms.take(roomId);
    _announced.remove(roomId);
    if (_conn->joined.remove(roomId)) {
        rt::Envelope leave;
        leave.mutable_channel_leave()->set_channel_id(roomId.toStdString());
        _conn->rtDetached(std::move(leave));
    }
    if (room) {
        _remember(room);
        emit roomRemoved(room);
    }
}

QCoro::Task<> ChatService::markRead(ChatRoom room)
{
    if (!room)
        co_return;
    const QString me = userId();
    const qint64 mine = room.reads().value(me, 0);
    const qint64 last = room.lastSeq();
    if (mine >= last || !_conn->connected())
        co_return;
    _announce(room, roomModel::setRead(room._data(), me, last));
    QPointer<ChatService> self(this);
    bool failed = false;
    try {
        co_await _rpc(QStringLiteral("chat_read"),
                      payload("roomId", room.id(), "seq", double(last)));
    } catch (...) {
        failed = true;
    }
    // Put back only our own optimistic mark; a read the server reported meanwhile stays.
    if (failed && self && room.reads().value(me) == last)
        _announce(room, roomModel::setRead(room._data(), me, mine));
}

QCoro::Task<ChatRoom> ChatService::_roomAfterJoin(QString roomId)
{
    _conn->joined.remove(roomId);
    _sinceMs = 0;
    QPointer<ChatService> self(this);
    co_await syncRooms();
    if (!self)
        throw StateError(notListed);
    const ChatRoom room = _rooms.value(roomId);
    if (!room)
        throw StateError(notListed);
    co_return room;
}

} // namespace quillo::service

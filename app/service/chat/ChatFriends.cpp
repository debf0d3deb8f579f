// Friends, blocked users, presence and the service's notifications.
#include "ChatService.h"

#include "ChatConnection.h"
#include "diagnostics/Async.h"
#include "diagnostics/Diagnostics.h"
#include "diagnostics/Failures.h"
#include "service/ServerError.h"

#include <QJsonArray>
#include <QPointer>
#include <QUrlQuery>

#include <algorithm>

namespace quillo::service {

using diagnostics::Diagnostics;
using diagnostics::ignoringFailure;
using diagnostics::runDetached;
namespace rt = nakama::realtime;

namespace {

// Keeps who the user's friends and blocked users are and which friends are online. loadFriends
// reads the lists over REST, replaces the old ones and then starts _followFriends, which asks the
// realtime connection for the friends' real sessions; _onStatus adjusts those sessions as people
// come and go. isOnline is derived from the recorded sessions and is not stored anywhere. Calls
// that change a friendship send their request and then reload the lists instead of editing them
// locally. Service notifications work the same way: they trigger a reload or a room sync.
const QString presencePlace = QStringLiteral("친구 접속 상태");
// Stands for the unknown session of a friend the friend list reports online, until the first
// presence event names the real one.
const QString listedOnlineSession = QStringLiteral("?");

QUrlQuery idsQuery(const QString &userId)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("ids"), userId);
    return query;
}

} // namespace

// Looks only at the list from the last load. Blocked users are kept apart in `_blocked`, so they
// give nullopt just as strangers do.
std::optional<FriendState> ChatService::friendState(const QString &userId) const
{
    for (const FriendEntry &entry : _friends)
        if (entry.person.id == userId)
            return entry.state;
    return std::nullopt;
}

// Online means at least one recorded session, so a friend on two devices stays online when one of
// them leaves. An empty set and a missing entry both read as offline.
bool ChatService::isOnline(const QString &userId) const
{
    const auto it = _presence.constFind(userId);
    return it != _presence.cend() && !it->isEmpty();
}

// Pages are gathered in local lists and swapped in after the last one, so a request that throws
// midway leaves the previous lists in place.
QCoro::Task<> ChatService::loadFriends()
{
    QPointer<ChatService> self(this);
    const int timeoutMs = _settings.restTimeoutMs;
    const int limit = _settings.friendPageLimit;
    QList<FriendEntry> friends;
    QList<Person> blocked;
    QHash<QString, bool> listedOnline;
    QString cursor;
    do {
        ChatConnection::RestAction action = [=](NakamaClient &api, const Session &session) {
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
            if (!cursor.isEmpty())
                query.addQueryItem(QStringLiteral("cursor"), cursor);
            return api.call("GET", QStringLiteral("/v2/friend"), query, session.token, std::nullopt, timeoutMs);
        };
        const QJsonObject page = co_await _conn->rest(QStringLiteral("친구 목록"), std::move(action));
        // The service object may be destroyed while the request is out; members must not be
        // touched before this check.
        if (!self)
            co_return;
        for (const QJsonValue &value : page.value(QStringLiteral("friends")).toArray()) {
            const QJsonObject item = value.toObject();
            const QJsonObject user = item.value(QStringLiteral("user")).toObject();
            const Person person = Person::fromUser(user);
            if (person.id.isEmpty())
                continue;
            // A missing state reads as 0 and so counts as a friend, while a number outside 0 to 2
            // puts the person on the blocked list.
            switch (item.value(QStringLiteral("state")).toInt(0)) {
            case 0:
                friends.append({person, FriendState::friend_});
                listedOnline.insert(person.id, user.value(QStringLiteral("online")).toBool(false));
                break;
            case 1: friends.append({person, FriendState::requested}); break;
            case 2: friends.append({person, FriendState::received}); break;
            default: blocked.append(person); break;
            }
        }
        const QString next = page.value(QStringLiteral("cursor")).toString();
        // A cursor that does not move would page forever.
        cursor = next == cursor ? QString() : next;
    } while (!cursor.isEmpty());

    // The list's online flag only fills in friends without a presence entry. An entry already
    // there is kept, even an empty one, so a reload does not overwrite sessions that status events
    // recorded. A friend seen for the first time gets the placeholder session when listed online
    // and an empty set otherwise.
    for (auto it = listedOnline.cbegin(); it != listedOnline.cend(); ++it) {
        if (_presence.contains(it.key()))
            continue;
        QSet<QString> &sessions = _presence[it.key()];
        if (it.value())
            sessions.insert(listedOnlineSession);
    }
    const auto byName = [](const auto &a, const auto &b) { return a < b; };
    // A stable sort keeps people with equal names in the order the service listed them.
    std::stable_sort(friends.begin(), friends.end(),
                     [&](const FriendEntry &a, const FriendEntry &b) { return byName(a.person.name, b.person.name); });
    std::stable_sort(blocked.begin(), blocked.end(),
                     [&](const Person &a, const Person &b) { return byName(a.name, b.name); });
    _friends = std::move(friends);
    _blocked = std::move(blocked);
    emit friendUpdates();
    // Detached, so callers waiting for the lists do not also wait for presence. The signal above
    // already shows the listed flags; a second one follows when the sessions are known.
    runDetached(_followFriends());
}

QCoro::Task<> ChatService::_followFriends()
{
    QStringList ids;
    for (const FriendEntry &entry : _friends)
        if (entry.state == FriendState::friend_)
            ids.append(entry.person.id);
    // Without a connection the friends simply keep the presence they have.
    if (ids.isEmpty() || !_conn->connected())
        co_return;
    rt::Envelope request;
    for (const QString &id : ids)
        request.mutable_status_follow()->add_user_ids(id.toStdString());
    QPointer<ChatService> self(this);
    std::exception_ptr failure;
    rt::Envelope answer;
    try {
        answer = co_await _conn->rt(std::move(request));
    } catch (...) {
        // Only stored here, so that the check of `self` comes first whether the request succeeded
        // or failed.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        Diagnostics::instance().debug(presencePlace, diagnostics::textOf(failure));
        co_return;
    }
    QHash<QString, QSet<QString>> online;
    for (const auto &presence : answer.status().presences())
        online[QString::fromStdString(presence.user_id())].insert(QString::fromStdString(presence.session_id()));
    // Written for each followed friend, not just those in the answer: one the answer leaves out
    // gets an empty set, which also clears the placeholder. If A holds the placeholder and the
    // answer names only B, A goes offline here.
    for (const QString &id : ids)
        _presence.insert(id, online.value(id));
    emit friendUpdates();
}

// Compares isOnline before and after the whole batch and signals only when somebody's answer
// differs. If a friend's only session s1 leaves and s2 joins in the same batch, the friend was
// online before and after, so nothing is emitted.
void ChatService::_onStatus(const QList<WirePresence> &joins, const QList<WirePresence> &leaves)
{
    const QString me = userId();
    QStringList affected;
    for (const auto *list : {&joins, &leaves})
        for (const WirePresence &presence : *list)
            if (presence.userId != me && !presence.userId.isEmpty() && !affected.contains(presence.userId))
                affected.append(presence.userId);
    QHash<QString, bool> before;
    for (const QString &id : affected)
        before.insert(id, isOnline(id));
    // Leaves go before joins, so a session named in both lists ends up recorded. A leave for a
    // user without an entry creates none.
    for (const WirePresence &leave : leaves)
        if (leave.userId != me)
            if (auto it = _presence.find(leave.userId); it != _presence.end())
                it->remove(leave.sessionId);
    for (const WirePresence &join : joins) {
        if (join.userId == me || join.userId.isEmpty())
            continue;
        QSet<QString> &sessions = _presence[join.userId];
        // The placeholder has to go once a real session is known; no leave event would name it,
        // and the friend would stay online after the last real session ended.
        sessions.remove(listedOnlineSession);
        sessions.insert(join.sessionId);
    }
    QStringList changed;
    for (const QString &id : affected)
        if (isOnline(id) != before.value(id))
            changed.append(id + QLatin1Char(' ') + (isOnline(id) ? QStringLiteral("온라인") : QStringLiteral("오프라인")));
    if (changed.isEmpty())
        return;
    Diagnostics::instance().debug(presencePlace, changed.join(QStringLiteral(", ")));
    emit friendUpdates();
}

void ChatService::_onNotification(const WireNotification &notification)
{
    Diagnostics::instance().debug(QStringLiteral("서버 알림"),
                                  QStringLiteral("code %1 %2").arg(notification.code).arg(notification.subject));
    switch (notification.code) {
    case -1:
    case 100:
        runDetached(ignoringFailure(syncRooms()));
        break;
    case -2:
        runDetached(ignoringFailure(loadFriends()));
        // Sent without waiting for the load just started, so a listener cannot count on the new
        // request being in the list yet; friendUpdates tells when it is. The alert carries a null
        // room.
        emit alerts(ChatAlert{AlertKind::friendRequest, ChatRoom()});
        break;
    case -3:
        runDetached(ignoringFailure(loadFriends()));
        break;
    default:
        break;
    }
}

// The name is trimmed and lower-cased first, so " Mina " is looked up as "mina"; blank input
// answers nullopt without a request. The first returned user with an id is the result.
QCoro::Task<std::optional<Person>> ChatService::findUser(QString query)
{
    const QString name = query.trimmed().toLower();
    if (name.isEmpty())
        co_return std::nullopt;
    const int timeoutMs = _settings.restTimeoutMs;
    ChatConnection::RestAction action = [=](NakamaClient &api, const Session &session) {
        QUrlQuery params;
        params.addQueryItem(QStringLiteral("usernames"), name);
        return api.call("GET", QStringLiteral("/v2/user"), params, session.token, std::nullopt, timeoutMs);
    };
    const QJsonObject answer = co_await _conn->rest(QStringLiteral("사용자 찾기"), std::move(action));
    for (const QJsonValue &user : answer.value(QStringLiteral("users")).toArray()) {
        const Person person = Person::fromUser(user.toObject());
        if (!person.id.isEmpty())
            co_return person;
    }
    co_return std::nullopt;
}

// Both refusals are thrown before the friend request goes out. The lists are reloaded before the
// person is returned, so the caller finds them up to date.
QCoro::Task<Person> ChatService::addFriend(QString query)
{
    const std::optional<Person> found = co_await findUser(query);
    if (!found)
        throw ServerError(QStringLiteral("USER_NOT_FOUND"), QString(), QString());
    if (found->id == userId())
        throw ServerError(QStringLiteral("SELF_FRIEND"), QString(), QString());
    const int timeoutMs = _settings.restTimeoutMs;
    const QString id = found->id;
    ChatConnection::RestAction action = [=](NakamaClient &api, const Session &session) {
        return api.call("POST", QStringLiteral("/v2/friend"), idsQuery(id), session.token, std::nullopt, timeoutMs);
    };
    co_await _conn->rest(QStringLiteral("친구 추가"), std::move(action));
    co_await loadFriends();
    co_return *found;
}

// Arguments are taken by value so that they live in the coroutine's own frame across the waits. A
// failing reload fails the call too, even though the change itself has already been accepted.
QCoro::Task<> ChatService::_changeFriend(QByteArray method, QString path, QString label, QString userId)
{
    const int timeoutMs = _settings.restTimeoutMs;
    ChatConnection::RestAction action = [=](NakamaClient &api, const Session &session) {
        return api.call(method, path, idsQuery(userId), session.token, std::nullopt, timeoutMs);
    };
    co_await _conn->rest(label, std::move(action));
    co_await loadFriends();
}

// Accepting is the same POST that addFriend sends; nothing here checks that a request from this
// user is waiting.
QCoro::Task<> ChatService::acceptFriend(QString userId)
{
    co_await _changeFriend("POST", QStringLiteral("/v2/friend"), QStringLiteral("친구 수락"), userId);
}

QCoro::Task<> ChatService::removeFriend(QString userId)
{
    co_await _changeFriend("DELETE", QStringLiteral("/v2/friend"), QStringLiteral("친구 삭제"), userId);
}

QCoro::Task<> ChatService::blockUser(QString userId)
{
    co_await _changeFriend("POST", QStringLiteral("/v2/friend/block"), QStringLiteral("차단"), userId);
}

// The same DELETE as in removeFriend; only the label differs.
QCoro::Task<> ChatService::unblockUser(QString userId)
{
    co_await _changeFriend("DELETE", QStringLiteral("/v2/friend"), QStringLiteral("차단 풀기"), userId);
}

// The room's id is not known beforehand: joining by the other user's id yields it. _roomAfterJoin
// then forces a full room sync, so the room is loaded and announced like others, and throws if the
// list does not contain it.
QCoro::Task<ChatRoom> ChatService::openDirect(QString userId)
{
    rt::Envelope request;
    auto *join = request.mutable_channel_join();
    join->set_target(userId.toStdString());
    join->set_type(rt::ChannelJoin::DIRECT_MESSAGE);
    join->mutable_persistence()->set_value(true);
    join->mutable_hidden()->set_value(false);
    const rt::Envelope channel = co_await _conn->rt(std::move(request));
    co_return co_await _roomAfterJoin(QString::fromStdString(channel.channel().id()));
}

} // namespace quillo::service

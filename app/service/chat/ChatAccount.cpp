// Groups, the profile and the account: one server function each.
#include "ChatService.h"

#include "ChatConnection.h"
#include "HistoryStore.h"
#include "Payload.h"
#include "RoomData.h"
#include "RoomModel.h"
#include "diagnostics/Failures.h"

#include <QJsonArray>
#include <QPointer>

namespace quillo::service {

using diagnostics::StateError;

namespace {

// Called before the first await of a room method, so a null room ends in a state error and no
// request goes out.
void requireRoom(const ChatRoom &room)
{
    if (!room)
        throw StateError(QStringLiteral("방을 목록에서 찾지 못했습니다"));
}

} // namespace

// The answer gives just the room id; _roomAfterJoin turns it into the ChatRoom the caller
// receives. The title is trimmed before it is sent.
QCoro::Task<ChatRoom> ChatService::createGroup(QString title, QStringList memberIds)
{
    const QJsonObject answer = co_await _rpc(QStringLiteral("chat_group_create"),
                                             payload("title", title.trimmed(), "members", QJsonArray::fromStringList(memberIds)));
    co_return co_await _roomAfterJoin(answer.value(QStringLiteral("roomId")).toString());
}

// The local room changes after the service has accepted the title, so a failed request leaves the
// old one in place.
QCoro::Task<> ChatService::renameGroup(ChatRoom room, QString title)
{
    requireRoom(room);
    const QString trimmed = title.trimmed();
    const QJsonObject answer = co_await _rpc(
        QStringLiteral("chat_group_title"),
        payload("roomId", room.id(), "title", trimmed));
    // The title in the answer wins over the one sent. For the input "  Team " the request carries
    // "Team"; an answer of "Team 2" is what the room shows, while an answer without a string title
    // leaves "Team".
    const QJsonValue given = answer.value(QStringLiteral("title"));
    _announce(room, roomModel::setTitle(room._data(), given.isString() ? given.toString() : trimmed));
}

// The room's new state is loaded from the service after the invitation; memberIds are not merged
// into it locally.
QCoro::Task<> ChatService::inviteToGroup(ChatRoom room, QStringList memberIds)
{
    requireRoom(room);
    QPointer<ChatService> self(this);
    co_await _rpc(QStringLiteral("chat_group_invite"),
                  payload("roomId", room.id(), "members", QJsonArray::fromStringList(memberIds)));
    // The service object may be destroyed during the request, and _loadState is its member, so it
    // must not be called then.
    if (!self)
        co_return;
    const RoomDelta changes = co_await _loadState(room);
    if (self)
        _announce(room, changes);
}

// Unlike inviteToGroup, this needs no reload: the user id is enough to take the member out of the
// local room.
QCoro::Task<> ChatService::kickFromGroup(ChatRoom room, QString userId)
{
    requireRoom(room);
    QPointer<ChatService> self(this);
    co_await _rpc(QStringLiteral("chat_group_kick"),
                  payload("roomId", room.id(), "userId", userId));
    // This works on the room's own data, which the handle in this coroutine still reaches;
    // announcing needs the service object, hence the test after it.
    const RoomDelta changes = roomModel::removeMember(room._data(), userId);
    if (self)
        _announce(room, changes);
}

// The local room stays untouched until the service has confirmed. If the map holds another room,
// or none, under this id, its entry is left alone and just the removal signal is sent.
QCoro::Task<> ChatService::leaveRoom(ChatRoom room)
{
    requireRoom(room);
    QPointer<ChatService> self(this);
    co_await _rpc(QLatin1String("chat_leave"), payload("roomId", room.id()));
    if (!self)
        co_return;
    // Removed from the map and the joined set; screens drop the room on this update.
    if (_rooms.value(room.id()) == room)
        _forgetRoom(room.id());
    else
        emit roomRemoved(room);
}

QCoro::Task<Person> ChatService::updateProfile(ProfileChange change)
{
    QJsonObject payload;
    // An absent field is left out of the request, while a present but empty one is sent. A change
    // with nickname "A" and status "" gives {"nickname":"A","status":""}, with no avatar key.
    const auto put = [&payload](const char *key, const std::optional<QString> &value) {
        if (value)
            payload.insert(QLatin1String(key), *value);
    };
    put("nickname", change.nickname);
    put("avatar", change.avatar);
    put("bubble", change.bubble);
    put("status", change.status);
    put("statusIcon", change.statusIcon);
    const QJsonObject card = co_await _rpc(QStringLiteral("profile_update"), payload);
    // The profile is rebuilt from the card in the answer, not from the requested change, and is
    // stored before meChanged so that listeners read the new values.
    _me = Person::fromCard(userId(), card);
    if (_store)
        _store->saveMe(_me);
    emit meChanged();
    co_return Person(_me); // a copy: QCoro moves from a returned lvalue
}

// Two steps: the service hands out an upload URL and an id, then the bytes go to that URL. The
// reference is returned after the upload has ended, so a failed upload yields none; id "42"
// becomes "p:42". The profile itself is not changed here.
QCoro::Task<QString> ChatService::uploadAvatar(QByteArray bytes)
{
    const QJsonObject answer = co_await _rpc(QStringLiteral("avatar_upload"), QJsonObject());
    co_await _put(answer.value(QStringLiteral("url")).toString(), QStringLiteral("image/jpeg"), bytes, nullptr, -1, {});
    co_return QStringLiteral("p:") + answer.value(QStringLiteral("id")).toString();
}

QCoro::Task<QJsonObject> ChatService::accountInfo()
{
    co_return co_await _rpc(QStringLiteral("account_info"), QJsonObject());
}

QCoro::Task<> ChatService::changePassword(QString current, QString password)
{
    co_await _rpc(QStringLiteral("account_change_password"),
                  payload("current", current, "password", password));
}

QCoro::Task<> ChatService::deleteAccount(QString password)
{
    // The service closes our socket when the account goes; that must not start a reconnection.
    _conn->setClosed(true);
    QPointer<ChatService> self(this);
    // A handler cannot contain co_await, so the error is kept and dealt with after the try block.
    std::exception_ptr failure;
    try {
        co_await _rpc(QLatin1String("account_delete"), payload("password", password));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // The account still exists: supervision is switched on again first, because a closed
        // connection ignores checks and losses, and the connection is checked before the caller
        // gets the original error.
        _conn->setClosed(false);
        co_await checkConnection();
        std::rethrow_exception(failure);
    }
    co_await close();
    if (!self)
        co_return;
    // The account is gone: so is what this machine kept of it.
    clearLocalHistory();
}

QCoro::Task<> ChatService::sendInquiry(QString body, QString appVersion)
{
    co_await _rpc(QStringLiteral("support_inquiry"),
                  payload("body", body.trimmed(), "appVersion", appVersion));
}

QCoro::Task<> ChatService::desktopActive()
{
    co_await _rpc(QStringLiteral("desktop_active"), QJsonObject());
}

QCoro::Task<QList<CharacterInfo>> ChatService::characterList(std::optional<QString> kind)
{
    // Without a kind the key is missing from the request, which differs from sending an empty one.
    QJsonObject payload;
    if (kind)
        payload.insert(QStringLiteral("kind"), *kind);
    co_return characterInfosFrom(co_await _rpc(QStringLiteral("character_list"), payload));
}

} // namespace quillo::service

/*
 * Offers the rooms to clients as RPCs and ties them to the message and account hooks for as long
 * as the object lives. Each handler reads its payload, calls requireMember() and hands the work to
 * Rooms. Where a room id comes in, memberRoom() turns it into a Room only for someone active in
 * it, since state(), read() and leave() do not check that themselves. Answers go back as compact
 * JSON, an empty object where there is nothing to tell.
 */
#include "functions/rooms/RoomFunctions.h"

#include "api/Services.h"
#include "chat/MessageHooks.h"
#include "functions/FunctionSettings.h"
#include "functions/Payload.h"
#include "functions/accounts/AccountFunctions.h"
#include "rpc/RpcRegistry.h"

#include <QJsonDocument>

namespace quillo::server {
namespace {

const QString kRoomId = QStringLiteral("roomId");
const QString kTitle = QStringLiteral("title");
const QString kMembers = QStringLiteral("members");

RpcResult answer(const QJsonObject &o)
{
    return RpcResult::ok(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

// Enough for a full group plus a few ids the server then drops (the caller, repeats).
constexpr int kMaxListedIds = 2 * Rooms::kMaxMembers;

} // namespace

RoomFunctions::RoomFunctions(AccountFunctions &f, MediaStore &media)
    : rooms(f.services, media, f.settings.sentIdLifetimeSec * 1000), m_accounts(f)
{
    rooms.install(f.hooks);
    // Stays unset with open guests; Rooms then skips its sign-up checks in screenJoin() and
    // historyFloor().
    if (!f.settings.openGuests)
        rooms.signedUp = [&f](const QString &userId) { return f.isMember(userId); };
    RpcRegistry &rpc = f.services.rpc;

    rpc.add(QStringLiteral("chat_list"), [&f, this](const RpcCall &call) {
        const Payload p(call.payload, {QStringLiteral("since")});
        const qint64 since = p.integer(QStringLiteral("since"));
        f.requireMember(call.userId);
        // A since of 0 gives the full list without left rooms, a later one only what changed, left
        // rooms included.
        QJsonObject list = rooms.list(call.userId, since);
        // What the client shows beside photos and files.
        list.insert(QStringLiteral("mediaKeepDays"), f.settings.mediaKeepDays);
        return answer(list);
    });

    rpc.add(QStringLiteral("chat_room_state"), [&f, this](const RpcCall &call) {
        const Payload p(call.payload, {kRoomId}, {kRoomId});
        f.requireMember(call.userId);
        return answer(rooms.state(rooms.memberRoom(p.text(kRoomId), call.userId)));
    });

    rpc.add(QStringLiteral("chat_read"), [&f, this](const RpcCall &call) {
        const Payload p(call.payload, {kRoomId, QStringLiteral("seq")}, {kRoomId, QStringLiteral("seq")});
        const qint64 seq = p.integer(QStringLiteral("seq"));
        f.requireMember(call.userId);
        rooms.read(rooms.memberRoom(p.text(kRoomId), call.userId), call.userId, seq);
        return answer({});
    });

    rpc.add(QStringLiteral("chat_group_create"), [&f, this](const RpcCall &call) {
        const Payload p(call.payload, {kTitle, kMembers}, {kTitle, kMembers});
        const QStringList members = p.textList(kMembers, kMaxListedIds);
        f.requireMember(call.userId);
        // The caller becomes the owner; Rooms drops their id from members if it was listed.
        return answer({{kRoomId, rooms.createGroup(call.userId, p.text(kTitle), members)}});
    });

    rpc.add(QStringLiteral("chat_group_title"), [&f, this](const RpcCall &call) {
        const Payload p(call.payload, {kRoomId, kTitle}, {kRoomId, kTitle});
        f.requireMember(call.userId);
        const Rooms::Room room = rooms.memberRoom(p.text(kRoomId), call.userId);
        rooms.rename(room, call.userId, p.text(kTitle));
        // rename() has already refused a bad title, so this check repeats one that passed; it
        // yields the trimmed form that was stored.
        return answer({{kTitle, checkedTitle(p.text(kTitle))}});
    });

    rpc.add(QStringLiteral("chat_group_invite"), [&f, this](const RpcCall &call) {
        const Payload p(call.payload, {kRoomId, kMembers}, {kRoomId, kMembers});
        const QStringList members = p.textList(kMembers, kMaxListedIds);
        f.requireMember(call.userId);
        rooms.invite(rooms.memberRoom(p.text(kRoomId), call.userId), call.userId, members);
        return answer({});
    });

    rpc.add(QStringLiteral("chat_group_kick"), [&f, this](const RpcCall &call) {
        const Payload p(call.payload, {kRoomId, QStringLiteral("userId")}, {kRoomId, QStringLiteral("userId")});
        f.requireMember(call.userId);
        rooms.kick(rooms.memberRoom(p.text(kRoomId), call.userId), call.userId, p.text(QStringLiteral("userId")));
        return answer({});
    });

    rpc.add(QStringLiteral("chat_leave"), [&f, this](const RpcCall &call) {
        const Payload p(call.payload, {kRoomId}, {kRoomId});
        f.requireMember(call.userId);
        rooms.leave(rooms.memberRoom(p.text(kRoomId), call.userId), call.userId);
        return answer({});
    });
}

// The hooks hold lambdas that point to rooms. This body runs before that member is destroyed, so
// they are gone first; left in place, the next message or account deletion would call into a dead
// object.
RoomFunctions::~RoomFunctions()
{
    m_accounts.services.hooks = {};
    m_accounts.hooks = {};
}

} // namespace quillo::server

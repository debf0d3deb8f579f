/*
 * Keeps rooms, members, read marks and message numbers in the database and shapes chat traffic
 * through hooks. Changes go into a transaction, while what others must notice (posts, sockets to
 * take out, sync notices, files to delete) gathers in a Followups that flush() carries out
 * afterwards. In the send and delete hooks the storing is done elsewhere, so the list waits in
 * m_pending for afterStore, and for an account deletion in m_afterDelete. drop() only marks a
 * member inactive; the row stays, and enter() revives it. A Room is a snapshot, not a live view of
 * its row.
 */
#include "functions/rooms/Rooms.h"

#include "api/Services.h"
#include "chat/Channels.h"
#include "core/Ids.h"
#include "core/Time.h"
#include "functions/Payload.h"
#include "functions/Rules.h"
#include "functions/accounts/AccountHooks.h"
#include "functions/accounts/Profile.h"
#include "functions/media/MediaStore.h"
#include "functions/rooms/MessageRules.h"
#include "realtime/Hub.h"
#include "shared/BlockedFiles.h"
#include "social/Friends.h"
#include "social/Notifier.h"
#include "store/Database.h"
#include "store/Groups.h"
#include "store/Users.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <utility>

namespace quillo::server {
namespace {

// The room list's kind: what the client joins the channel with.
constexpr int kDirectKind = ChannelRef::JoinDirect;
constexpr int kGroupKind = ChannelRef::JoinGroup;
// An application notification: the user's rooms changed, sync them.
constexpr int kRoomsChanged = 100;

const QString kT = QStringLiteral("t");
const QString kUser = QStringLiteral("user");
const QString kSeq = QStringLiteral("seq");

QString compact(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

} // namespace

// The length counts code points of the trimmed text, so an emoji stored as a surrogate pair is one
// of the 30, and a title of spaces alone is refused as empty.
QString checkedTitle(const QString &text)
{
    const QString title = text.trimmed();
    const qsizetype length = title.toUcs4().size();
    if (length < 1 || length > 30 || rules::hasUnsafeCharacters(title))
        refuse(QStringLiteral("BAD_TITLE"));
    return title;
}

Rooms::Rooms(Services &services, MediaStore &media, qint64 sentIdLifetimeMs)
    : m_services(services), m_media(media), m_sentIdLifetimeMs(sentIdLifetimeMs)
{
}

// The lambdas capture this, so the hooks must be cleared before the Rooms goes, as ~RoomFunctions
// does. beforeSend and beforeUpdate fill m_pending and afterStore spends it, which relies on one
// message being stored before the next one enters the hooks.
void Rooms::install(AccountHooks &accountHooks)
{
    MessageHooks &h = m_services.hooks;
    h.findResent = [this](const QString &sender, const ChannelRef &channel, const QJsonObject &c) {
        return findResent(sender, channel, c);
    };
    h.screenJoin = [this](const QString &user, const ChannelRef &channel) { screenJoin(user, channel); };
    h.beforeSend = [this](Database &db, const MessageHooks::NewMessage &m, QJsonObject &c) { beforeSend(db, m, c); };
    h.beforeUpdate = [this](Database &db, const StoredMessage &m, QJsonObject &c) { beforeUpdate(db, m, c); };
    // m_pending is emptied before the flush starts, because beforeSend sees system messages too
    // and resets m_pending at its start.
    h.afterStore = [this](const StoredMessage &, bool) { flush(std::exchange(m_pending, {})); };
    h.beforeJoin = [this](const QString &user, const ChannelRef &channel) { beforeJoin(user, channel); };
    h.historyFloor = [this](const QString &user, const ChannelRef &channel) { return historyFloor(user, channel); };
    accountHooks.beforeDelete = [this](Database &, const QString &user) { beforeDelete(user); };
    accountHooks.afterDelete = [this](const QString &) { flush(std::exchange(m_afterDelete, {})); };
}

// Finds open rooms only; a closed one reads as no room at all. The id must be one that ChannelRef
// can parse, as the result is dereferenced without a test.
std::optional<Rooms::Room> Rooms::find(const QString &roomId)
{
    QSqlQuery &q = m_services.db.execKept(
        QStringLiteral("SELECT kind, title, owner_id, last_seq FROM rooms WHERE id = ? AND closed = 0"), {roomId});
    if (!q.next())
        return std::nullopt;
    Room r;
    r.id = roomId;
    r.channel = *ChannelRef::parse(roomId);
    r.group = column(q, "kind").toInt() == kGroupKind;
    r.title = column(q, "title").toString();
    r.ownerId = column(q, "owner_id").toString();
    r.lastSeq = column(q, "last_seq").toLongLong();
    // The query outlives this call, so finish() ends its read here instead of leaving the
    // statement open.
    q.finish();
    return r;
}

// False both for someone who left and for someone who was never in the room.
bool Rooms::isActive(const QString &roomId, const QString &userId)
{
    QSqlQuery &q = m_services.db.execKept(
        QStringLiteral("SELECT 1 FROM room_members WHERE room_id = ? AND user_id = ? AND active = 1"), {roomId, userId});
    const bool active = q.next();
    q.finish();
    return active;
}

// The gate for RPCs that name a room. A room that does not exist, one that is closed and one the
// caller is not active in all give NOT_MEMBER, so the answer does not tell them apart. The lookup
// uses the parsed channel's own id(), not the text received.
Rooms::Room Rooms::memberRoom(const QString &roomId, const QString &userId)
{
    const auto channel = ChannelRef::parse(roomId);
    if (!channel || (channel->mode != ChannelRef::Group && channel->mode != ChannelRef::Direct))
        refuse(QStringLiteral("BAD_REQUEST"));
    const auto room = find(channel->id());
    if (!room || !isActive(room->id, userId))
        refuse(QStringLiteral("NOT_MEMBER"), grpc::PermissionDenied);
    return *room;
}

// list() picks rooms by changed_ms, so a change that members should see there must pass through
// here or set the column itself.
void Rooms::touch(const QString &roomId)
{
    m_services.db.exec(QStringLiteral("UPDATE rooms SET changed_ms = ? WHERE id = ?"), {timeutil::nowMs(), roomId});
}

// Both users are members of a one-to-one room from its start; it shows in a user's list once the
// user opened it or a message is in it.
void Rooms::ensureDirect(const ChannelRef &channel, const QString &opener)
{
    Database &db = m_services.db;
    const qint64 now = timeutil::nowMs();
    // OR IGNORE makes this repeatable: an existing room keeps its closed flag and its members
    // their active flag, so a room that was closed or left does not come back by this alone.
    db.exec(QStringLiteral("INSERT OR IGNORE INTO rooms (id, kind, user_one, user_two, create_ms, changed_ms) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {channel.id(), kDirectKind, channel.userOne, channel.userTwo, now, now});
    int order = 0;
    for (const QString &user : {channel.userOne, channel.userTwo})
        db.exec(QStringLiteral("INSERT OR IGNORE INTO room_members (room_id, user_id, join_order, entered_ms, changed_ms) "
                               "VALUES (?, ?, ?, ?, ?)"),
                {channel.id(), user, ++order, now, now});
    // Only the first opening is written. Without the opened = 0 test each opening would bump
    // changed_ms and put the room into the next list() again. beforeSend passes no opener, as
    // sending is not opening.
    if (!opener.isEmpty())
        db.exec(QStringLiteral("UPDATE room_members SET opened = 1, changed_ms = ? WHERE room_id = ? AND user_id = ? "
                               "AND opened = 0"),
                {now, channel.id(), opener});
}

// Announces someone who entered, with the fields of their card beside the id. If no user record is
// found, only the type, the id and the seq remain.
QJsonObject Rooms::memberMessage(const QString &userId, qint64 seq)
{
    QJsonObject o{{kT, QStringLiteral("member")}, {kUser, userId}, {kSeq, seq}};
    if (const auto user = m_services.users.byId(userId)) {
        const QJsonObject card = profile::card(*user);
        for (auto it = card.begin(); it != card.end(); ++it)
            o.insert(it.key(), it.value());
    }
    return o;
}

// Puts a user into the room, for the first time or again. The read mark and the history floor are
// both set to the room's present end, so nothing earlier counts as unread or belongs to this
// user's history. It runs inside the caller's transaction and only queues the announcement in out.
void Rooms::enter(const Room &room, const QString &userId, Followups &out, qint64 sinceMs)
{
    Database &db = m_services.db;
    // When a message brings the user back, its own time is used, so entered_ms equals the room's
    // last_ms and list() shows the preview: 5000 >= 5000 holds. A clock read one millisecond later
    // would make it 5000 >= 5001 and hide the message.
    const qint64 now = sinceMs > 0 ? sinceMs : timeutil::nowMs();
    // Re-entering means a new place at the end: with orders 1, 2 and 3 in the table the next is 4,
    // even for the user who once held 1. drop() picks the next owner by this order. COALESCE makes
    // the first entry 1.
    QSqlQuery q = db.exec(QStringLiteral("SELECT COALESCE(MAX(join_order), 0) + 1 AS next_order FROM room_members "
                                         "WHERE room_id = ?"),
                          {room.id});
    const qint64 order = q.next() ? column(q, "next_order").toLongLong() : 1;
    const qint64 floor = m_services.channels.lastPosition(room.channel);
    // room.lastSeq is the snapshot's value: if message 8 brings the user back, the mark is set to
    // 7 and that message counts as unread.
    const QVariantList values{room.id, userId, order, room.lastSeq, floor, now, now};
    db.exec(QStringLiteral("INSERT INTO room_members (room_id, user_id, join_order, read_seq, floor_position, "
                           "entered_ms, changed_ms, active, opened) VALUES (?, ?, ?, ?, ?, ?, ?, 1, 1) "
                           "ON CONFLICT (room_id, user_id) DO UPDATE SET join_order = excluded.join_order, "
                           "read_seq = excluded.read_seq, floor_position = excluded.floor_position, "
                           "entered_ms = excluded.entered_ms, changed_ms = excluded.changed_ms, active = 1, opened = 1"),
            values);
    // Groups have a second member list in their own store; it has to follow room_members here and
    // in drop().
    if (room.group)
        m_services.groups.addMembers(room.channel.groupId, {userId});
    touch(room.id);
    out.posts.append({room.channel, memberMessage(userId, room.lastSeq)});
    out.notify << userId;
}

// Takes one member out, inside the caller's transaction. A one-to-one room stays open for the
// other side and for a return; a group gets a new owner when its owner goes and closes when nobody
// is left. The active flag is cleared first, so that the search for who remains cannot find the
// one leaving.
void Rooms::drop(const Room &room, const QString &userId, Followups &out)
{
    Database &db = m_services.db;
    db.exec(QStringLiteral("UPDATE room_members SET active = 0, changed_ms = ? WHERE room_id = ? AND user_id = ?"),
            {timeutil::nowMs(), room.id, userId});
    out.unjoin.append({userId, room.id});
    out.notify << userId;
    if (!room.group) {
        touch(room.id);
        out.posts.append({room.channel, {{kT, QStringLiteral("left")}, {kUser, userId}}});
        return;
    }
    m_services.groups.removeMember(room.channel.groupId, userId);
    QSqlQuery q = db.exec(QStringLiteral("SELECT user_id FROM room_members WHERE room_id = ? AND active = 1 "
                                         "ORDER BY join_order LIMIT 1"),
                          {room.id});
    // The last one out gets no left post, since closing drops the history it would go into.
    if (!q.next()) {
        closeRoom(room, out);
        return;
    }
    touch(room.id);
    out.posts.append({room.channel, {{kT, QStringLiteral("left")}, {kUser, userId}}});
    if (room.ownerId == userId) {
        // Ownership passes to the member who has been in the room longest.
        const QString heir = column(q, "user_id").toString();
        db.exec(QStringLiteral("UPDATE rooms SET owner_id = ? WHERE id = ?"), {heir, room.id});
        // The rank in the group store has to follow owner_id in the room.
        m_services.groups.addMembers(room.channel.groupId, {heir}, Groups::SuperAdmin);
        out.posts.append({room.channel, {{kT, QStringLiteral("owner")}, {kUser, heir}}});
    }
}

// Nobody is left to read the room: its messages and media go.
void Rooms::closeRoom(const Room &room, Followups &out)
{
    Database &db = m_services.db;
    db.exec(QStringLiteral("UPDATE rooms SET closed = 1, owner_id = NULL, changed_ms = ? WHERE id = ?"),
            {timeutil::nowMs(), room.id});
    // The references that the dropped messages held to media are released here, but the files are
    // only collected. flush() deletes them later, because a rollback could bring back the rows but
    // not the bytes.
    out.files += m_media.dropRefs(m_services.channels.dropHistory(room.channel));
    out.files += m_media.dropRoom(room.id);
    if (room.group)
        m_services.groups.remove(room.channel.groupId);
}

// Carries out what a finished change calls for. Called before the commit, it would tell others of
// a change that may still be undone. Posts go first, while the sockets of those leaving are still
// in the channel; then the sockets are taken out, the sync notices go, and files are deleted last.
void Rooms::flush(Followups out)
{
    for (const auto &post : out.posts)
        m_services.channels.postSystemMessage(post.channel, post.content);
    for (const auto &[user, channelId] : out.unjoin)
        for (Connection *c : m_services.hub.connectionsOf(user))
            m_services.hub.leave(c, channelId);
    // One message can name a user twice, as when it brings the other side back while they are
    // online elsewhere; one notice is enough.
    out.notify.removeDuplicates();
    for (const QString &user : out.notify)
        m_services.notifier.notify(user, kRoomsChanged, QStringLiteral("rooms changed"), QStringLiteral("{}"), {}, false);
    MediaStore::deleteFiles(out.files);
}

// Lower-cases the ids so that one user spelled in two ways counts once, and drops self and
// repeats. One malformed id refuses the whole list. The result may be empty, which callers have to
// handle.
QStringList Rooms::userIds(const QStringList &texts, const QString &self)
{
    QStringList out;
    for (const QString &text : texts) {
        if (!ids::isUuid(text))
            refuse(QStringLiteral("BAD_REQUEST"));
        const QString id = text.toLower();
        if (id != self && !out.contains(id))
            out << id;
    }
    return out;
}

// Having no edge at all also compares unequal, so strangers are refused like any other non-friend.
// One failure refuses the whole request.
void Rooms::requireFriends(const QString &userId, const QStringList &others)
{
    for (const QString &other : others)
        if (m_services.friends.edge(userId, other) != std::optional<int>(Friends::Friend))
            refuse(QStringLiteral("NOT_FRIEND"), grpc::PermissionDenied);
}

// Lists the user's rooms: all of them for a since of 0, otherwise those where the room or the
// user's own membership changed. A left room appears as a bare marker, and only in a list of
// changes, where a client may have an entry to remove. For a one-to-one room the title and avatar
// come from the other user's record.
QJsonObject Rooms::list(const QString &userId, qint64 since)
{
    // Read before the query, so a client that sends serverMs back as its next since does not miss
    // a change made while the list was built.
    const qint64 now = timeutil::nowMs();
    // A change at the very millisecond of `since` is listed again rather than missed.
    QSqlQuery q = m_services.db.exec(
        QStringLiteral("SELECT r.id AS room_id, r.kind AS kind, r.title AS title, r.last_seq AS last_seq, "
                       "r.preview AS preview, r.last_ms AS last_ms, m.active AS active, m.opened AS opened, "
                       "m.entered_ms AS entered_ms, u.username AS username, u.display_name AS display_name, "
                       "u.avatar_url AS avatar_url "
                       "FROM room_members m JOIN rooms r ON r.id = m.room_id "
                       "LEFT JOIN users u ON r.kind = ? AND u.id = "
                       "(CASE WHEN r.user_one = m.user_id THEN r.user_two ELSE r.user_one END) "
                       "WHERE m.user_id = ? AND (? = 0 OR r.changed_ms >= ? OR m.changed_ms >= ?) "
                       "ORDER BY r.last_ms DESC"),
        {kDirectKind, userId, since, since, since});
    QJsonArray rooms;
    while (q.next()) {
        const QString id = column(q, "room_id").toString();
        const int kind = column(q, "kind").toInt();
        const qint64 lastSeq = column(q, "last_seq").toLongLong();
        if (column(q, "active").toInt() == 0) {
            if (since > 0)
                rooms.append(QJsonObject{{QStringLiteral("roomId"), id}, {QStringLiteral("left"), true}});
            continue;
        }
        // ensureDirect() makes rows for both users as soon as one opens the room. The one who has
        // not opened it does not see it until a message has been numbered.
        if (kind == kDirectKind && column(q, "opened").toInt() == 0 && lastSeq == 0)
            continue;
        const auto channel = ChannelRef::parse(id);
        QJsonObject o{{QStringLiteral("roomId"), id}, {QStringLiteral("kind"), kind}, {QStringLiteral("lastSeq"), lastSeq}};
        if (kind == kGroupKind) {
            o.insert(QStringLiteral("target"), channel->groupId);
            o.insert(QStringLiteral("title"), column(q, "title").toString());
        } else {
            o.insert(QStringLiteral("target"), channel->otherUser(userId));
            const QString name = column(q, "display_name").toString();
            o.insert(QStringLiteral("title"), name.isEmpty() ? column(q, "username").toString() : name);
            if (const QString avatar = column(q, "avatar_url").toString(); !avatar.isEmpty())
                o.insert(QStringLiteral("avatar"), avatar);
        }
        // What was said before the user (re-)entered is not theirs to see.
        const qint64 lastMs = column(q, "last_ms").toLongLong();
        // With entered_ms 5000, a last message at 4000 gives an empty preview and a time of 0,
        // while one at 5000 or later is shown.
        const bool seen = lastMs >= column(q, "entered_ms").toLongLong();
        o.insert(QStringLiteral("preview"), seen ? column(q, "preview").toString() : QString());
        o.insert(QStringLiteral("lastMs"), seen ? lastMs : 0);
        rooms.append(o);
    }
    return {{QStringLiteral("rooms"), rooms}, {QStringLiteral("serverMs"), now}};
}

// Members come in joining order, and users holds a card for those whose record is found. Someone
// who left appears in neither. The caller must already have been checked as a member.
QJsonObject Rooms::state(const Room &room)
{
    QSqlQuery q = m_services.db.exec(QStringLiteral("SELECT user_id, read_seq FROM room_members WHERE room_id = ? "
                                                    "AND active = 1 ORDER BY join_order"),
                                     {room.id});
    QJsonArray members;
    QStringList ids;
    while (q.next()) {
        ids << column(q, "user_id").toString();
        members.append(QJsonObject{{QStringLiteral("userId"), ids.last()},
                                   {QStringLiteral("readSeq"), column(q, "read_seq").toLongLong()}});
    }
    QJsonObject users;
    for (const UserRecord &u : m_services.users.find(ids, {}))
        users.insert(u.id, profile::card(u));
    QJsonObject o{{QStringLiteral("members"), members}, {QStringLiteral("users"), users},
                  {QStringLiteral("lastSeq"), room.lastSeq}};
    if (room.group && !room.ownerId.isEmpty())
        o.insert(QStringLiteral("owner"), room.ownerId);
    return o;
}

// Moves the read mark forward, never back: the update matches no row when the stored mark is
// already as high, and then nobody is told. A seq beyond the room's last is brought down to it, so
// with lastSeq 12 a request for 99 marks 12, and repeating it changes nothing.
void Rooms::read(const Room &room, const QString &userId, qint64 seq)
{
    const qint64 mark = std::min(seq, room.lastSeq);
    QSqlQuery &q = m_services.db.execKept(QStringLiteral("UPDATE room_members SET read_seq = ? WHERE room_id = ? "
                                                         "AND user_id = ? AND read_seq < ?"),
                                          {mark, room.id, userId, mark});
    if (q.numRowsAffected() < 1)
        return;
    // Read marks are many: delivered to whoever is in the room now, not kept in the history.
    const auto user = m_services.users.byId(userId);
    m_services.channels.postSystemMessage(room.channel, {{kT, QStringLiteral("read")}, {kUser, userId}, {kSeq, mark}},
                                          userId, user ? user->username : QString(), false);
}

// The checks come before the transaction, so a refusal leaves nothing behind; then the group, the
// room and its members are written together. The owner gets join_order 1 and the others follow in
// the order listed, which puts the first one listed next in line for ownership.
QString Rooms::createGroup(const QString &ownerId, const QString &titleText, const QStringList &memberTexts)
{
    const QString title = checkedTitle(titleText);
    const QStringList members = userIds(memberTexts, ownerId);
    if (members.isEmpty())
        refuse(QStringLiteral("NO_MEMBERS"));
    // The + 1 is the owner, whom userIds() took out of the list.
    if (members.size() + 1 > kMaxMembers)
        refuse(QStringLiteral("TOO_MANY_MEMBERS"));
    requireFriends(ownerId, members);

    Database &db = m_services.db;
    const qint64 now = timeutil::nowMs();
    Transaction tx(db);
    const QString groupId = m_services.groups.insert(ownerId, title, members);
    const QString roomId = ChannelRef::group(groupId).id();
    db.exec(QStringLiteral("INSERT INTO rooms (id, kind, title, owner_id, create_ms, changed_ms) VALUES (?, ?, ?, ?, ?, ?)"),
            {roomId, kGroupKind, title, ownerId, now, now});
    int order = 0;
    for (const QString &user : QStringList{ownerId} + members)
        db.exec(QStringLiteral("INSERT INTO room_members (room_id, user_id, join_order, entered_ms, changed_ms, opened) "
                               "VALUES (?, ?, ?, ?, ?, 1)"),
                {roomId, user, ++order, now, now});
    tx.commit();
    Followups out;
    // The owner is left out, as the new room's id is their answer.
    out.notify = members;
    flush(std::move(out));
    return roomId;
}

void Rooms::rename(const Room &room, const QString &userId, const QString &titleText)
{
    if (!room.group)
        refuse(QStringLiteral("NOT_GROUP"));
    if (room.ownerId != userId)
        refuse(QStringLiteral("NOT_OWNER"), grpc::PermissionDenied);
    const QString title = checkedTitle(titleText);
    Database &db = m_services.db;
    {
        Transaction tx(db);
        db.exec(QStringLiteral("UPDATE rooms SET title = ?, changed_ms = ? WHERE id = ?"), {title, timeutil::nowMs(), room.id});
        m_services.groups.rename(room.channel.groupId, title);
        tx.commit();
    }
    // Posted only after the inner block has committed, so members do not hear of a title that
    // could still be rolled back.
    m_services.channels.postSystemMessage(room.channel, {{kT, QStringLiteral("title")}, {QStringLiteral("title"), title}});
}

// Any active member may invite, but only their own friends. People already in the room are skipped
// rather than refused, so a list of just such people succeeds and changes nothing; NO_MEMBERS is
// for a list that came in empty.
void Rooms::invite(const Room &room, const QString &userId, const QStringList &memberTexts)
{
    if (!room.group)
        refuse(QStringLiteral("NOT_GROUP"));
    QStringList members = userIds(memberTexts, userId);
    if (memberTexts.isEmpty())
        refuse(QStringLiteral("NO_MEMBERS"));
    members.erase(std::remove_if(members.begin(), members.end(), [&](const QString &m) { return isActive(room.id, m); }),
                  members.end());
    requireFriends(userId, members);
    QSqlQuery q = m_services.db.exec(QStringLiteral("SELECT COUNT(*) AS present FROM room_members WHERE room_id = ? AND active = 1"),
                                     {room.id});
    // Those already in were removed from members above, so nobody is counted twice: 3 present and
    // 2 new make 5 to hold against the limit.
    if (q.next() && column(q, "present").toInt() + members.size() > kMaxMembers)
        refuse(QStringLiteral("TOO_MANY_MEMBERS"));
    Followups out;
    Transaction tx(m_services.db);
    for (const QString &member : members)
        enter(room, member, out);
    tx.commit();
    flush(std::move(out));
}

// With a room fresh from memberRoom() the caller is its active owner and cannot be the target.
// drop() therefore neither passes ownership on nor finds the group empty here.
void Rooms::kick(const Room &room, const QString &userId, const QString &targetText)
{
    if (!room.group)
        refuse(QStringLiteral("NOT_GROUP"));
    if (room.ownerId != userId)
        refuse(QStringLiteral("NOT_OWNER"), grpc::PermissionDenied);
    if (!ids::isUuid(targetText))
        refuse(QStringLiteral("BAD_REQUEST"));
    const QString target = targetText.toLower();
    if (target == userId)
        refuse(QStringLiteral("NOT_ALLOWED"));
    if (!isActive(room.id, target))
        refuse(QStringLiteral("NOT_MEMBER"), grpc::PermissionDenied);
    Followups out;
    Transaction tx(m_services.db);
    drop(room, target, out);
    tx.commit();
    flush(std::move(out));
}

// An owner may leave as well; drop() then finds the heir, or closes a group with nobody left.
void Rooms::leave(const Room &room, const QString &userId)
{
    Followups out;
    Transaction tx(m_services.db);
    drop(room, userId, out);
    tx.commit();
    flush(std::move(out));
}

// Finds the message already stored under a sender's client id, so that a resend can be recognised
// instead of being taken for a new message. Content without such an id, an id past its lifetime
// and a message that can no longer be found all yield nothing.
std::optional<StoredMessage> Rooms::findResent(const QString &senderId, const ChannelRef &channel,
                                              const QJsonObject &content)
{
    const QJsonValue clientId = content.value(QStringLiteral("clientId"));
    if (!clientId.isString() || (channel.mode != ChannelRef::Group && channel.mode != ChannelRef::Direct))
        return std::nullopt;
    QSqlQuery &q = m_services.db.execKept(
        QStringLiteral("SELECT message_id FROM sent_ids WHERE sender_id = ? AND client_id = ? AND create_ms > ?"),
        {senderId, clientId.toString(), timeutil::nowMs() - m_sentIdLifetimeMs});
    const QString messageId = q.next() ? column(q, "message_id").toString() : QString();
    q.finish();
    if (messageId.isEmpty())
        return std::nullopt;
    std::optional<StoredMessage> earlier = m_services.channels.message(messageId);
    // One id names one message: the same id for another room is no resend.
    if (earlier && earlier->channel.id() != channel.id())
        refuse(QStringLiteral("BAD_REQUEST"));
    return earlier;
}

// The direction matters: true when userId has blocked senderId, not the other way round.
bool Rooms::blockedBy(const QString &userId, const QString &senderId)
{
    return m_services.friends.edge(userId, senderId) == Friends::Blocked;
}

// With signedUp set, the user must have signed up, channels of mode Room are refused, and the
// partner in a one-to-one room must have signed up too. The block test applies with or without
// signedUp and only against the one who was blocked; this check does not stop the blocker from
// opening the room.
void Rooms::screenJoin(const QString &userId, const ChannelRef &channel)
{
    if (signedUp) {
        if (!signedUp(userId))
            refuse(QStringLiteral("SIGNUP_REQUIRED"), grpc::PermissionDenied);
        if (channel.mode == ChannelRef::Room
            || (channel.mode == ChannelRef::Direct && channel.involves(userId) && !signedUp(channel.otherUser(userId))))
            refuse(QStringLiteral("NOT_ALLOWED"), grpc::PermissionDenied);
    }
    if (channel.mode == ChannelRef::Direct && channel.involves(userId) && blockedBy(channel.otherUser(userId), userId))
        refuse(QStringLiteral("BLOCKED"), grpc::PermissionDenied);
}

// The exact complement of the time test in findResent(). At time 100000 with a lifetime of 60000,
// an entry made at 40000 is deleted here and is no longer found there, while one made at 40001
// still counts. Purging late therefore changes no answer.
void Rooms::purgeSentIds()
{
    m_services.db.exec(QStringLiteral("DELETE FROM sent_ids WHERE create_ms <= ?"),
                       {timeutil::nowMs() - m_sentIdLifetimeMs});
}

// Checks a message before it is stored, numbers it and updates the room around it. System messages
// stop once a one-to-one room is ensured, so they take no number and leave the preview alone. For
// the others the refusals shown here come before the numbering. The seq goes into content only
// after check(), which refuses it as an unknown key, so a sender cannot choose it.
void Rooms::beforeSend(Database &db, const MessageHooks::NewMessage &m, QJsonObject &content)
{
    // Clears what an earlier message that was refused or not stored may have left, so that
    // afterStore does not act on it.
    m_pending = {};
    if (m.channel.mode == ChannelRef::Direct)
        ensureDirect(m.channel, {});
    else if (m.channel.mode != ChannelRef::Group)
        return;
    if (m.system)
        return;
    const QString roomId = m.channel.id();
    // The left join tells two cases apart: no row means no open room, while a row with a null
    // active means the room exists and the sender was never in it. Null reads as 0, so that sender
    // is treated like a member who left.
    QSqlQuery &found = db.execKept(QStringLiteral("SELECT r.kind AS kind, r.last_seq AS last_seq, m.active AS active "
                                                  "FROM rooms r LEFT JOIN room_members m "
                                                  "ON m.room_id = r.id AND m.user_id = ? WHERE r.id = ? AND r.closed = 0"),
                                   {m.senderId, roomId});
    if (!found.next()) {
        // Groups the functions did not make (no room record) are plain service channels; a closed
        // one-to-one room takes nothing more.
        if (m.channel.mode == ChannelRef::Direct)
            refuse(QStringLiteral("NOT_MEMBER"), grpc::PermissionDenied);
        return;
    }
    Room room;
    room.id = roomId;
    room.channel = m.channel;
    room.group = column(found, "kind").toInt() == kGroupKind;
    room.lastSeq = column(found, "last_seq").toLongLong();
    const bool active = column(found, "active").toInt() == 1;
    found.finish();
    const messages::Checked checked = messages::check(content);
    if (!active)
        refuse(QStringLiteral("NOT_MEMBER"), grpc::PermissionDenied);
    // A message that is not kept would still take a number and become the preview, so rooms accept
    // only persistent ones.
    if (!m.persistent)
        refuse(QStringLiteral("NOT_ALLOWED"));
    // A block holds against a sender who joined the room before it.
    if (!room.group && blockedBy(m.channel.otherUser(m.senderId), m.senderId))
        refuse(QStringLiteral("BLOCKED"), grpc::PermissionDenied);
    if (!checked.mediaId.isEmpty()) {
        const auto medium = m_media.find(checked.mediaId);
        // Photos and files belong to the room they were uploaded for; emoticons are shared.
        if (!medium || !medium->complete || medium->kind != checked.mediaKind || medium->day != checked.day
            || (checked.mediaKind == QLatin1String("emoticon") ? medium->ext != checked.ext : medium->roomId != room.id))
            refuse(QStringLiteral("NOT_ALLOWED"));
        if (checked.mediaKind == QLatin1String("file")) {
            // Readers save the file under the message's name: it is the one that was checked when
            // the upload was reserved, for the bytes that arrived.
            if (shared::isBlockedFile(checked.fileName))
                refuse(QStringLiteral("BAD_FILE_TYPE"));
            if (medium->name != checked.fileName || medium->size != checked.fileSize)
                refuse(QStringLiteral("FILE_MISMATCH"));
        }
        // Ties the medium to this message until beforeUpdate or closeRoom gives the reference up
        // through dropRefs().
        m_media.addRef(medium->id, m.messageId);
    }
    // This is the entry findResent() looks up. OR REPLACE lets an id be used again when its
    // earlier entry has expired but is not purged yet.
    if (!checked.clientId.isEmpty())
        db.execKept(QStringLiteral("INSERT OR REPLACE INTO sent_ids (sender_id, client_id, message_id, create_ms) "
                                   "VALUES (?, ?, ?, ?)"),
                    {m.senderId, checked.clientId, m.messageId, m.createTime});

    // A user who left a one-to-one room gets it back with this message, reading from here on.
    if (!room.group) {
        const QString other = m.channel.otherUser(m.senderId);
        // This has to come before the numbering and storing: enter() takes the read mark from
        // room.lastSeq and the floor from the channel's last position, and both must lie before
        // this message for it to be the first one the user gets.
        if (!isActive(room.id, other))
            enter(room, other, m_pending, m.createTime);
    }
    // One statement raises the number and returns it: from last_seq 7 this message gets 8. It sets
    // changed_ms as well, so the room turns up in the members' next list().
    QSqlQuery &numbered = db.execKept(QStringLiteral("UPDATE rooms SET last_seq = last_seq + 1, preview = ?, last_ms = ?, "
                                                     "changed_ms = ? WHERE id = ? RETURNING last_seq"),
                                      {checked.preview, m.createTime, m.createTime, room.id});
    const qint64 seq = numbered.next() ? column(numbered, "last_seq").toLongLong() : 0;
    numbered.finish();
    // The sender has read their own message, so their mark moves up to it.
    db.execKept(QStringLiteral("UPDATE room_members SET read_seq = ? WHERE room_id = ? AND user_id = ?"),
                {seq, room.id, m.senderId});
    content.insert(kSeq, seq);

    // The other side of a one-to-one room who has it open nowhere is told to sync.
    if (!room.group) {
        const QString other = m.channel.otherUser(m.senderId);
        // Someone without a connection gets no notice from here, and someone who has the room open
        // needs none.
        if (!m_services.hub.connectionsOf(other).isEmpty() && !m_services.hub.userInChannel(other, room.id))
            m_pending.notify << other;
    }
}

// Turns a delete request into the deleted form of the stored message, which takes the place of
// content and keeps its type and seq. Channels without an open room record are left alone.
// Deleting a second time gives the same content again but returns early, so the preview and the
// media references are dealt with once.
void Rooms::beforeUpdate(Database &db, const StoredMessage &existing, QJsonObject &content)
{
    m_pending = {};
    if (existing.channel.mode != ChannelRef::Group && existing.channel.mode != ChannelRef::Direct)
        return;
    const auto room = find(existing.channel.id());
    if (!room)
        return;
    // There is no editing: the one update a sender may make is the deletion for everyone.
    if (content != QJsonObject{{kT, QStringLiteral("delete")}})
        refuse(QStringLiteral("NOT_ALLOWED"));
    // Someone who left the room can no longer delete what they wrote there.
    if (!isActive(room->id, existing.senderId))
        refuse(QStringLiteral("NOT_MEMBER"), grpc::PermissionDenied);
    const QJsonObject stored = QJsonDocument::fromJson(existing.content.toUtf8()).object();
    if (!messages::isVisibleType(stored.value(kT).toString()))
        refuse(QStringLiteral("NOT_ALLOWED"));
    content = messages::deleted(stored);
    if (stored.value(QStringLiteral("deleted")).toBool())
        return;
    // The room list previews only the newest message: deleting number 5 when last_seq is 8 leaves
    // the preview as it is.
    if (stored.value(kSeq).toInteger() == room->lastSeq)
        db.exec(QStringLiteral("UPDATE rooms SET preview = ?, changed_ms = ? WHERE id = ?"),
                {messages::deletedPreview(), timeutil::nowMs(), room->id});
    // Left for afterStore, as the files may go only once the deletion has been stored.
    m_pending.files = m_media.dropRefs({existing.id});
}

// Opening a one-to-one room creates it if needed and marks it opened for this user. A group with
// an open room record admits only its active members; a group without one is not judged here.
void Rooms::beforeJoin(const QString &userId, const ChannelRef &channel)
{
    if (channel.mode == ChannelRef::Direct) {
        ensureDirect(channel, userId);
        if (isActive(channel.id(), userId))
            return;
        // Opening a one-to-one room one left starts it afresh for this user.
        const auto room = find(channel.id());
        // ensureDirect() leaves an existing row alone, so finding no open room here means that it
        // was closed, and opening does not revive it.
        if (!room)
            refuse(QStringLiteral("NOT_ALLOWED"));
        Followups out;
        {
            Transaction tx(m_services.db);
            enter(*room, userId, out);
            tx.commit();
        }
        // enter() queued a sync notice for the very user who is opening the room, who does not
        // need it; the member post still goes out.
        out.notify.clear();
        flush(std::move(out));
        return;
    }
    if (channel.mode == ChannelRef::Group && find(channel.id()) && !isActive(channel.id(), userId))
        refuse(QStringLiteral("NOT_MEMBER"), grpc::PermissionDenied);
}

// Gives the position at which this user's history begins, set by enter() to the channel's last
// position at that moment. Other channel modes and channels without an open room record have no
// floor and give 0. Where such a record exists, someone who left or was never in the room is
// refused rather than given an old floor.
qint64 Rooms::historyFloor(const QString &userId, const ChannelRef &channel)
{
    if (signedUp && !signedUp(userId))
        refuse(QStringLiteral("SIGNUP_REQUIRED"), grpc::PermissionDenied);
    if (channel.mode != ChannelRef::Group && channel.mode != ChannelRef::Direct)
        return 0;
    QSqlQuery q = m_services.db.exec(QStringLiteral("SELECT m.active AS active, m.floor_position AS floor_position "
                                                    "FROM room_members m "
                                                    "JOIN rooms r ON r.id = m.room_id AND r.closed = 0 "
                                                    "WHERE m.room_id = ? AND m.user_id = ?"),
                                     {channel.id(), userId});
    if (!q.next()) {
        if (find(channel.id()))
            refuse(QStringLiteral("NOT_MEMBER"), grpc::PermissionDenied);
        return 0;
    }
    if (column(q, "active").toInt() == 0)
        refuse(QStringLiteral("NOT_MEMBER"), grpc::PermissionDenied);
    return column(q, "floor_position").toLongLong();
}

// Inside the account deletion's transaction: groups carry on without the user (ownership passes
// on); a one-to-one room cannot, so it closes for the other side too.
void Rooms::beforeDelete(const QString &userId)
{
    m_afterDelete = {};
    QStringList roomIds;
    // The ids are all gathered before anything changes, because drop() and closeRoom() write to
    // the tables these queries read.
    QSqlQuery q = m_services.db.exec(QStringLiteral("SELECT room_id FROM room_members WHERE user_id = ? AND active = 1"),
                                     {userId});
    while (q.next())
        roomIds << column(q, "room_id").toString();
    // Adds the one-to-one rooms this user had already left: they are still open for the other side
    // and have to close too.
    q = m_services.db.exec(QStringLiteral("SELECT id FROM rooms WHERE kind = ? AND closed = 0 AND (user_one = ? OR user_two = ?)"),
                           {kDirectKind, userId, userId});
    while (q.next())
        if (const QString id = column(q, "id").toString(); !roomIds.contains(id))
            roomIds << id;
    for (const QString &id : roomIds) {
        const auto room = find(id);
        if (!room)
            continue;
        if (room->group) {
            drop(*room, userId, m_afterDelete);
            continue;
        }
        const QString other = room->channel.otherUser(userId);
        // Someone who had left earlier has no membership to end and needs no notice.
        if (isActive(room->id, other))
            drop(*room, other, m_afterDelete);
        closeRoom(*room, m_afterDelete);
    }
    // The user's own sockets close with the account; only the others hear of it.
    m_afterDelete.notify.removeAll(userId);
    // drop() queued a left post for the other side of one-to-one rooms, but those rooms have just
    // been closed, and posting now would write into a history that was dropped.
    m_afterDelete.posts.erase(std::remove_if(m_afterDelete.posts.begin(), m_afterDelete.posts.end(),
                                             [](const Followups::Post &p) {
                                                 return p.channel.mode == ChannelRef::Direct;
                                             }),
                              m_afterDelete.posts.end());
    m_media.forgetUploadsOf(userId);
}

} // namespace quillo::server

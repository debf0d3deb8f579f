/*
 * Decides who may use a channel, keeps its messages in SQLite, pages through them and pushes them
 * to the joined sockets. New messages, from a user through send or from the server through
 * postSystemMessage, meet in store; edits go through update. Both paths run their "before" hook
 * inside a transaction, commit, deliver, and then call afterStore. The autoincrement `position`
 * orders a channel's history and is what the page cursors carry.
 */
#include "chat/Channels.h"

#include "core/ApiError.h"
#include "core/Ids.h"
#include "core/Time.h"
#include "realtime/Hub.h"
#include "social/Friends.h"
#include "store/Database.h"
#include "store/Groups.h"
#include "store/Users.h"

#include <QJsonDocument>

#include <algorithm>

namespace quillo::server {
namespace {

[[noreturn]] void badInput(const QString &message) { fail(grpc::InvalidArgument, message); }

// Measures UTF-8 bytes, so exactly 65536 still pass. Valid JSON whose top level is an array is
// refused too, since hooks and clients work on an object.
QJsonObject contentObject(const QString &content)
{
    if (content.toUtf8().size() > Channels::kMaxContentBytes)
        badInput(QStringLiteral("Message content is too large."));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(content.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        badInput(QStringLiteral("Message content must be a valid JSON object."));
    return doc.object();
}

// Text that went through QJsonObject comes back without its whitespace and with the keys sorted,
// so it may differ from what the sender wrote.
QString compact(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

void setTime(google::protobuf::Timestamp *t, qint64 ms)
{
    // 1500 ms becomes 1 s and 500000000 ns; the largest remainder, 999, still fits an int after
    // the multiplication.
    t->set_seconds(ms / 1000);
    t->set_nanos(int(ms % 1000) * 1000000);
}

constexpr auto kCursorB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// The letter records which way the page lies: position 42 with isNext gives "42:n", encoded as
// "NDI6bg".
QString encodeCursor(qint64 position, bool isNext)
{
    return QString::fromLatin1(
        (QByteArray::number(position) + (isNext ? ":n" : ":p")).toBase64(kCursorB64));
}

std::pair<qint64, bool> decodeCursor(const QString &cursor)
{
    // Stray characters make the decoding fail; without the abort flag Qt would skip them and
    // accept a damaged cursor.
    const auto raw = QByteArray::fromBase64Encoding(
        cursor.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    const QList<QByteArray> parts = raw ? raw.decoded.split(':') : QList<QByteArray>();
    bool ok = false;
    const qint64 position = parts.size() == 2 ? parts[0].toLongLong(&ok) : 0;
    // `ok` stays false unless there are exactly two parts, so parts[1] is not touched for shorter
    // input.
    if (!ok || position < 0 || (parts[1] != "n" && parts[1] != "p"))
        badInput(QStringLiteral("Invalid cursor."));
    return {position, parts[1] == "n"};
}

// The query must select the columns in kMessageColumns. `persistent` has no column and keeps the
// default of StoredMessage.
StoredMessage readMessage(const QSqlQuery &q, const ChannelRef &channel)
{
    StoredMessage m;
    m.position = column(q, "position").toLongLong();
    m.id = column(q, "id").toString();
    m.channel = channel;
    m.code = column(q, "code").toInt();
    m.senderId = column(q, "sender_id").toString();
    m.username = column(q, "username").toString();
    m.content = column(q, "content").toString();
    m.createTime = column(q, "create_time").toLongLong();
    m.updateTime = column(q, "update_time").toLongLong();
    return m;
}

const QString kMessageColumns =
    QStringLiteral("position, id, code, sender_id, username, content, create_time, update_time");

} // namespace

Channels::Channels(Database &db, Users &users, Groups &groups, Friends &friends, Hub &hub, MessageHooks &hooks)
    : m_db(db), m_users(users), m_groups(groups), m_friends(friends), m_hub(hub), m_hooks(hooks)
{
}

ChannelRef Channels::resolveJoin(const QString &userId, const QString &target, int type)
{
    ChannelRef channel;
    switch (type) {
    case ChannelRef::JoinRoom:
        if (!ChannelRef::isValidRoomName(target))
            badInput(QStringLiteral("Invalid room name."));
        channel = ChannelRef::room(target);
        break;
    case ChannelRef::JoinDirect:
        if (!ids::isUuid(target))
            badInput(QStringLiteral("Invalid user ID in direct message channel join."));
        // userId is compared as it stands, so callers must pass it in lower case; the same holds
        // for involves() in checkAccess.
        if (target.toLower() == userId)
            badInput(QStringLiteral("Cannot join direct message channel with self."));
        channel = ChannelRef::direct(userId, target);
        break;
    case ChannelRef::JoinGroup:
        if (!ids::isUuid(target))
            badInput(QStringLiteral("Invalid group ID in group channel join."));
        channel = ChannelRef::group(target);
        break;
    default:
        badInput(QStringLiteral("Unrecognized channel type."));
    }
    if (m_hooks.screenJoin)
        m_hooks.screenJoin(userId, channel);
    checkAccess(userId, channel);
    return channel;
}

void Channels::checkAccess(const QString &userId, const ChannelRef &channel)
{
    switch (channel.mode) {
    case ChannelRef::Room:
        return;
    case ChannelRef::Direct: {
        if (!channel.involves(userId))
            badInput(QStringLiteral("Cannot access a direct message channel of other users."));
        const QString other = channel.otherUser(userId);
        if (!m_users.byId(other))
            badInput(QStringLiteral("User not found."));
        // Asked from the other user's side: their block refuses access, while a block that userId
        // placed is not looked at here.
        if (m_friends.edge(other, userId) == Friends::Blocked)
            badInput(QStringLiteral("Cannot join direct message channel with a user who blocked you."));
        return;
    }
    case ChannelRef::Group:
        if (!m_groups.exists(channel.groupId))
            badInput(QStringLiteral("Group not found."));
        if (!m_groups.isMember(channel.groupId, userId))
            badInput(QStringLiteral("User is not a member of this group."));
        return;
    }
}

// The shared path for new messages. A beforeSend hook that throws leaves before the insert, the
// commit and the delivery, so nobody sees a refused message.
StoredMessage Channels::store(const ChannelRef &channel, const QString &senderId, const QString &username,
                              const QString &contentText, bool system, bool persistent)
{
    StoredMessage m;
    m.id = ids::newUuid();
    m.channel = channel;
    m.senderId = senderId;
    m.username = username;
    m.content = contentText;
    m.createTime = m.updateTime = timeutil::nowMs();
    m.persistent = persistent;
    Transaction tx(m_db);
    // Without a hook the text is stored exactly as given; with one it is parsed, possibly changed,
    // and written back in compact form.
    if (m_hooks.beforeSend) {
        QJsonObject content = contentObject(contentText);
        m_hooks.beforeSend(m_db, MessageHooks::NewMessage{channel, m.id, m.createTime, senderId, system, persistent}, content);
        m.content = compact(content);
    }
    // A message that is not persistent skips only the insert: the commit still keeps what the hook
    // wrote, and delivery and afterStore follow as usual.
    if (persistent) {
        QSqlQuery q = m_db.exec(QStringLiteral("INSERT INTO messages (id, channel_id, code, sender_id, username, "
                                               "content, create_time, update_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                                {m.id, channel.id(), m.code, m.senderId, m.username, m.content, m.createTime,
                                 m.updateTime});
        // `position` is the table's INTEGER PRIMARY KEY, which SQLite makes an alias of the rowid,
        // so the last insert id is the position.
        m.position = q.lastInsertId().toLongLong();
    }
    // The commit returns once SQLite has handed the WAL frames to the OS: only then is it
    // delivered and acknowledged, so a killed server never loses an acknowledged message.
    tx.commit();
    deliver(m);
    if (m_hooks.afterStore)
        m_hooks.afterStore(m, false);
    return m;
}

StoredMessage Channels::send(const QString &userId, const QString &username, const ChannelRef &channel,
                             const QString &content, bool persistent)
{
    // Parsed even when no hook uses the result, because store checks the content only if
    // beforeSend is set.
    const QJsonObject requested = contentObject(content);
    // Membership can end while a user is still joined, so groups are checked again on each send.
    // For the other modes resolveJoin and history apply the rules.
    if (channel.mode == ChannelRef::Group)
        checkAccess(userId, channel);
    if (m_hooks.findResent) {
        if (std::optional<StoredMessage> earlier = m_hooks.findResent(userId, channel, requested))
            return *earlier;
    }
    return store(channel, userId, username, content, false, persistent);
}

StoredMessage Channels::postSystemMessage(const ChannelRef &channel, const QJsonObject &content,
                                          const QString &senderId, const QString &username, bool persistent)
{
    // Neither the access rules nor findResent apply to the server's own messages, but beforeSend
    // does run and can tell them by `system`.
    return store(channel, senderId, username, compact(content), true, persistent);
}

StoredMessage Channels::update(const QString &userId, const ChannelRef &channel, const QString &messageId,
                               const QString &content)
{
    if (!ids::isUuid(messageId))
        badInput(QStringLiteral("Invalid message ID."));
    QJsonObject requested = contentObject(content);
    // Opened before the read, so that the text the hook judges and the row that is overwritten
    // belong to one transaction.
    Transaction tx(m_db);
    // Matching the channel as well means that a real message id from another channel is answered
    // as not found.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT %1 FROM messages WHERE id = ? AND channel_id = ?").arg(kMessageColumns),
                            {messageId.toLower(), channel.id()});
    if (!q.next())
        badInput(QStringLiteral("Message not found."));
    StoredMessage m = readMessage(q, channel);
    if (m.senderId != userId)
        badInput(QStringLiteral("Only the sender may update a message."));
    // The hook sees the message as stored, before the update.
    if (m_hooks.beforeUpdate) {
        m_hooks.beforeUpdate(m_db, m, requested);
        m.content = compact(requested);
    } else {
        m.content = content;
    }
    // Keeps the update time from falling before the creation time when the clock was set back:
    // created at 5000 and edited at 4000 gives 5000. The position does not change, so an edited
    // message keeps its place in the history.
    m.updateTime = std::max(timeutil::nowMs(), m.createTime);
    m_db.exec(QStringLiteral("UPDATE messages SET content = ?, update_time = ? WHERE id = ?"),
              {m.content, m.updateTime, m.id});
    tx.commit();
    deliver(m);
    if (m_hooks.afterStore)
        m_hooks.afterStore(m, true);
    return m;
}

std::optional<StoredMessage> Channels::message(const QString &messageId)
{
    // No access rule is applied, so the caller decides who may see the result. The id is matched
    // as given, whereas update lower-cases it first.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT %1, channel_id FROM messages WHERE id = ?").arg(kMessageColumns),
                            {messageId});
    if (!q.next())
        return std::nullopt;
    const std::optional<ChannelRef> channel = ChannelRef::parse(column(q, "channel_id").toString());
    if (!channel)
        return std::nullopt;
    return readMessage(q, *channel);
}

qint64 Channels::lastPosition(const ChannelRef &channel)
{
    // MAX over no rows still returns one row, holding NULL, which toLongLong turns into 0. Real
    // positions start at 1, so 0 is unambiguous.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT MAX(position) AS last FROM messages WHERE channel_id = ?"),
                            {channel.id()});
    return q.next() ? column(q, "last").toLongLong() : 0;
}

QStringList Channels::dropHistory(const ChannelRef &channel)
{
    QStringList dropped;
    // The ids are collected first, since they are gone after the delete. The caller's transaction
    // keeps a message from arriving between the two statements.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT id FROM messages WHERE channel_id = ?"), {channel.id()});
    while (q.next())
        dropped << column(q, "id").toString();
    m_db.exec(QStringLiteral("DELETE FROM messages WHERE channel_id = ?"), {channel.id()});
    return dropped;
}

// With positions 1 to 5, limit 2 and forward, the first page is 1, 2 with next cursor "2:n" before
// encoding. That cursor gives 3, 4 with "4:n" and "3:p", and "3:p" leads back to 1, 2. With
// forward false the listing runs from newest to oldest, and "next" then means older.
Channels::HistoryPage Channels::history(const QString &userId, const ChannelRef &channel, int limit, bool forward,
                                        const QString &cursor)
{
    checkAccess(userId, channel);
    const qint64 floor = m_hooks.historyFloor ? m_hooks.historyFloor(userId, channel) : 0;
    bool haveCursor = !cursor.isEmpty();
    qint64 position = 0;
    bool isNext = true;
    if (haveCursor)
        std::tie(position, isNext) = decodeCursor(cursor);
    // A "previous" cursor walks against the listing order, so that LIMIT keeps the rows nearest to
    // the cursor; the page is reversed afterwards.
    const bool ascending = isNext ? forward : !forward;
    QString sql = QStringLiteral("SELECT %1 FROM messages WHERE channel_id = ?").arg(kMessageColumns);
    QVariantList params{channel.id()};
    // Added independently of the cursor, so an old cursor cannot reach messages at or below the
    // floor.
    if (floor > 0) {
        sql += QStringLiteral(" AND position > ?");
        params << floor;
    }
    if (haveCursor) {
        sql += ascending ? QStringLiteral(" AND position > ?") : QStringLiteral(" AND position < ?");
        params << position;
    }
    sql += ascending ? QStringLiteral(" ORDER BY position ASC LIMIT ?") : QStringLiteral(" ORDER BY position DESC LIMIT ?");
    // One row more than asked for shows whether the walk could go on; it is removed again before
    // the page is returned.
    params << limit + 1;
    QSqlQuery q = m_db.exec(sql, params);
    HistoryPage page;
    while (q.next())
        page.messages.append(readMessage(q, channel));
    const bool more = page.messages.size() > limit;
    if (more)
        page.messages.removeLast();
    // Going back from 3 reads 2, 1; reversing restores the listing order 1, 2. The extra row must
    // be removed before this, while it is still last.
    if (!isNext)
        std::reverse(page.messages.begin(), page.messages.end());
    // An empty page has no first or last message to build a cursor from, so all three cursors stay
    // empty.
    if (page.messages.isEmpty())
        return page;
    // The extra row answers for the direction walked. For the other side a given cursor is taken
    // as the sign that messages lie there, without another query.
    const bool moreAfter = isNext ? more : haveCursor;
    const bool moreBefore = isNext ? haveCursor : more;
    if (moreAfter)
        page.nextCursor = encodeCursor(page.messages.last().position, true);
    if (moreBefore)
        page.prevCursor = encodeCursor(page.messages.first().position, false);
    // Set only when a forward listing has reached the newest message: after position 5 it holds
    // "5:n", and using it later returns just what came after.
    if (forward && !moreAfter)
        page.cacheableCursor = encodeCursor(page.messages.last().position, true);
    return page;
}

void Channels::deliver(const StoredMessage &m)
{
    // New and edited messages travel in the same envelope; an edit repeats the message id with new
    // content and update time.
    nakama::realtime::Envelope e;
    *e.mutable_channel_message() = toProto(m);
    m_hub.sendToChannel(m.channel.id(), e);
}

nakama::api::ChannelMessage Channels::toProto(const StoredMessage &m)
{
    nakama::api::ChannelMessage p;
    p.set_channel_id(m.channel.id().toStdString());
    p.set_message_id(m.id.toStdString());
    // `code` and `persistent` are wrapper messages, so setting them puts even 0 or false on the
    // wire as present. The room, group and user fields that do not belong to the channel's mode
    // stay empty.
    p.mutable_code()->set_value(m.code);
    p.set_sender_id(m.senderId.toStdString());
    p.set_username(m.username.toStdString());
    p.set_content(m.content.toStdString());
    setTime(p.mutable_create_time(), m.createTime);
    setTime(p.mutable_update_time(), m.updateTime);
    p.mutable_persistent()->set_value(m.persistent);
    p.set_room_name(m.channel.roomName.toStdString());
    p.set_group_id(m.channel.groupId.toStdString());
    p.set_user_id_one(m.channel.userOne.toStdString());
    p.set_user_id_two(m.channel.userTwo.toStdString());
    return p;
}

} // namespace quillo::server

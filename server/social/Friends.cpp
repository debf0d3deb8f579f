/*
 * Stores friendships, invitations and blocks as directed rows in user_edges, and pages through one
 * user's side of them. Changes to a list of users run in a single transaction, so they take effect
 * together or not at all. Each decision is made from the edges in both directions, and a block set
 * by the other side is left in place throughout.
 */
#include "social/Friends.h"

#include "core/ApiError.h"
#include "core/Time.h"
#include "social/Notifier.h"
#include "store/Database.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quillo::server {
namespace {

// Going through QJsonDocument escapes quotes and backslashes in the name; "ann" gives
// {"username":"ann"}.
QString usernameContent(const QString &username)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("username"), username}})
                                 .toJson(QJsonDocument::Compact));
}

// State 0 at position 42 becomes "0:42" and then "MDo0Mg", which fits in a URL without escaping.
QString encodeCursor(int state, qint64 position)
{
    return QString::fromLatin1(QByteArray::number(state).append(':').append(QByteArray::number(position))
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The cursor comes back from the client, so bad base64, a wrong number of parts, non-numbers and
// states outside 0 to 3 are all refused. Both flags stay false unless there are exactly two parts.
std::pair<int, qint64> decodeCursor(const QString &cursor)
{
    const auto raw = QByteArray::fromBase64Encoding(cursor.toLatin1(), QByteArray::Base64UrlEncoding
                                                                           | QByteArray::AbortOnBase64DecodingErrors);
    const QList<QByteArray> parts = raw ? raw.decoded.split(':') : QList<QByteArray>();
    bool ok1 = false, ok2 = false;
    const int state = parts.size() == 2 ? parts[0].toInt(&ok1) : 0;
    const qint64 position = parts.size() == 2 ? parts[1].toLongLong(&ok2) : 0;
    if (!ok1 || !ok2 || state < 0 || state > 3)
        fail(grpc::InvalidArgument, QStringLiteral("Invalid cursor."));
    return {state, position};
}

} // namespace

std::optional<int> Friends::edge(const QString &from, const QString &to)
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT state FROM user_edges WHERE source_id = ? AND destination_id = ?"),
                            {from, to});
    if (!q.next())
        return std::nullopt;
    return column(q, "state").toInt();
}

// A new edge takes the next position in the whole table: 42 when the highest is 41. An existing
// edge keeps its position and changes only state and time.
void Friends::put(const QString &from, const QString &to, int state, qint64 now)
{
    m_db.exec(QStringLiteral("INSERT INTO user_edges (source_id, destination_id, state, position, update_time) "
                             "VALUES (?, ?, ?, (SELECT COALESCE(MAX(position), 0) + 1 FROM user_edges), ?) "
                             "ON CONFLICT (source_id, destination_id) DO UPDATE SET state = excluded.state, "
                             "update_time = excluded.update_time"),
              {from, to, state, now});
}

void Friends::drop(const QString &from, const QString &to)
{
    m_db.exec(QStringLiteral("DELETE FROM user_edges WHERE source_id = ? AND destination_id = ?"), {from, to});
}

void Friends::add(const UserRecord &caller, const QStringList &userIds)
{
    // Runs before the transaction opens, so a refusal leaves nothing to undo.
    if (screenAdd)
        screenAdd(caller.id, userIds);
    struct Note { QString to; int code; QString subject; };
    QList<Note> notes;
    Transaction tx(m_db);
    const qint64 now = timeutil::nowMs();
    for (const QString &other : userIds) {
        // A missing edge is an empty optional, which equals no state; a plain 0 would read as
        // Friend.
        const auto mine = edge(caller.id, other);
        const auto theirs = edge(other, caller.id);
        // A block on either side silently stops the request; the caller must unblock first.
        if (mine == Blocked || theirs == Blocked || mine == Friend)
            continue;
        // The other user has already asked, so this request accepts theirs instead of creating an
        // invitation, and the edge limit is not checked.
        if (theirs == InviteSent) {
            put(caller.id, other, Friend, now);
            put(other, caller.id, Friend, now);
            notes.append({other, notification::FriendAccepted,
                          QStringLiteral("%1 accepted your friend request").arg(caller.username)});
            continue;
        }
        // Repeating a pending request neither refreshes it nor notifies again.
        if (mine == InviteSent)
            continue;
        // Edges in every state count, blocks and received invitations included, but only on the
        // caller's side. With 998 edges and three new ids the counts read 998, 999 and 1000, so
        // the third is refused and the first two are rolled back with it.
        QSqlQuery count = m_db.exec(QStringLiteral("SELECT COUNT(*) AS edges FROM user_edges WHERE source_id = ?"), {caller.id});
        if (count.next() && column(count, "edges").toInt() >= kMaxEdges)
            fail(grpc::FailedPrecondition, QStringLiteral("Maximum friend limit reached."));
        put(caller.id, other, InviteSent, now);
        put(other, caller.id, InviteReceived, now);
        notes.append({other, notification::FriendRequest,
                      QStringLiteral("%1 wants to add you as a friend").arg(caller.username)});
    }
    tx.commit();
    // Sent only after the commit, so a rolled-back call notifies nobody.
    for (const Note &n : notes)
        m_notifier.notify(n.to, n.code, n.subject, usernameContent(caller.username), caller.id);
}

void Friends::remove(const QString &callerId, const QStringList &userIds)
{
    Transaction tx(m_db);
    for (const QString &other : userIds) {
        // Deletes the caller's edge whatever its state, so this is also how a caller lifts their
        // own block.
        drop(callerId, other);
        // The other side's block outlives whatever the caller deletes.
        if (edge(other, callerId) != Blocked)
            drop(other, callerId);
    }
    tx.commit();
}

void Friends::block(const QString &callerId, const QStringList &userIds)
{
    Transaction tx(m_db);
    const qint64 now = timeutil::nowMs();
    for (const QString &other : userIds) {
        // Overwrites a friendship or invitation in place; the reverse edge then goes too, unless
        // it is a block.
        put(callerId, other, Blocked, now);
        if (edge(other, callerId) != Blocked)
            drop(other, callerId);
    }
    tx.commit();
}

Friends::Page Friends::list(const QString &callerId, int limit, std::optional<int> state, const QString &cursor)
{
    QString sql = QStringLiteral("SELECT destination_id, state, position, update_time FROM user_edges WHERE source_id = ?");
    QVariantList params{callerId};
    if (state) {
        sql += QStringLiteral(" AND state = ?");
        params << *state;
    }
    if (!cursor.isEmpty()) {
        const auto [s, p] = decodeCursor(cursor);
        // Continues strictly after the cursor's row in sort order: after state 1, position 42,
        // come later positions in state 1, then states 2 and 3.
        sql += QStringLiteral(" AND (state > ? OR (state = ? AND position > ?))");
        params << s << s << p;
    }
    sql += QStringLiteral(" ORDER BY state, position LIMIT ?");
    // The extra row is never returned; it only shows that more follow. With a limit of 2 and three
    // rows, the third triggers a cursor made from the second.
    params << limit + 1;
    QSqlQuery q = m_db.exec(sql, params);
    Page page;
    int lastState = 0;
    qint64 lastPosition = 0;
    while (q.next()) {
        if (page.entries.size() == limit) {
            page.cursor = encodeCursor(lastState, lastPosition);
            break;
        }
        lastState = column(q, "state").toInt();
        lastPosition = column(q, "position").toLongLong();
        if (auto user = m_users.byId(column(q, "destination_id").toString()))
            page.entries.append({*user, lastState, column(q, "update_time").toLongLong()});
    }
    return page;
}

} // namespace quillo::server

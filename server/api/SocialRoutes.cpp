/*
 * Serves user lookup and the friend calls: list, add, remove and block. Each handler checks the
 * session first, as targets compares against the caller that requireSession stores. Where a call
 * names users, by id or user name in the query, namedUsers resolves them, and a refused name
 * throws before the friends store is changed.
 */
#include "api/Routes.h"

#include "api/Records.h"
#include "api/RestRequest.h"
#include "api/RestRoutes.h"
#include "api/Services.h"
#include "core/ApiError.h"
#include "core/Ids.h"
#include "core/Time.h"
#include "social/Friends.h"
#include "store/Users.h"

#include <QJsonArray>

namespace quillo::server {
namespace {

using Method = HttpMethod;

constexpr int kMaxLookups = 100;

// The users named by `ids` and `usernames` query values; malformed ids are refused.
QList<UserRecord> namedUsers(RestRequest &r, Users &users)
{
    QStringList ids = r.all(QStringLiteral("ids"));
    const QStringList names = r.all(QStringLiteral("usernames"));
    if (ids.isEmpty() && names.isEmpty())
        fail(grpc::InvalidArgument, QStringLiteral("Specify at least one ID or username."));
    // Ids and names share one limit and repeats count: 60 ids with 41 names make 101 and are
    // refused before the lookup.
    if (ids.size() + names.size() > kMaxLookups)
        fail(grpc::InvalidArgument, QStringLiteral("Too many IDs or usernames, at most %1.").arg(kMaxLookups));
    for (QString &id : ids) {
        if (!ids::isUuid(id))
            fail(grpc::InvalidArgument, QStringLiteral("Invalid user ID '%1'.").arg(id.left(64)));
        // An upper-case UUID is accepted and looked up in lower case.
        id = id.toLower();
    }
    for (const QString &name : names)
        if (name.isEmpty() || name.size() > 128)
            fail(grpc::InvalidArgument, QStringLiteral("Invalid username."));
    return users.find(ids, names);
}

// The other users an edge operation applies to; the caller itself is refused.
QStringList targets(RestRequest &r, Users &users, const QString &selfMessage)
{
    // The records found are compared, not the query text, so callers who name themselves by user
    // name are caught too. One such entry refuses the whole request.
    QStringList out;
    for (const UserRecord &u : namedUsers(r, users)) {
        if (u.id == r.caller().userId)
            fail(grpc::InvalidArgument, selfMessage);
        out << u.id;
    }
    return out;
}

} // namespace

void addSocialRoutes(RestRoutes &routes, Services &s)
{
    routes.add(Method::Get, QStringLiteral("/v2/user"), [&s](RestRequest &r) {
        r.requireSession();
        QJsonArray users;
        for (const UserRecord &u : namedUsers(r, s.users))
            users.append(records::user(u, s.hub));
        // With no users found the key is left out, so the answer is {} and not an empty array.
        QJsonObject o;
        if (!users.isEmpty())
            o.insert(QStringLiteral("users"), users);
        return o;
    });

    routes.add(Method::Get, QStringLiteral("/v2/friend"), [&s](RestRequest &r) {
        const Caller &caller = r.requireSession();
        // A missing limit means 1000; a given 0 is refused and not read as missing.
        const int limit = r.integer(QStringLiteral("limit")).value_or(1000);
        if (limit < 1 || limit > 1000)
            fail(grpc::InvalidArgument, QStringLiteral("Invalid limit - limit must be between 1 and 1000."));
        // 0 is a state of its own and differs from a missing one, hence an optional and no default
        // value.
        const auto state = r.integer(QStringLiteral("state"));
        if (state && (*state < 0 || *state > 3))
            fail(grpc::InvalidArgument, QStringLiteral("Invalid state - state must be between 0 and 3."));
        const Friends::Page page = s.friends.list(caller.userId, limit, state, r.single(QStringLiteral("cursor")));
        QJsonArray friends;
        for (const Friends::Entry &e : page.entries)
            friends.append(QJsonObject{{QStringLiteral("user"), records::user(e.user, s.hub)},
                                       {QStringLiteral("state"), e.state},
                                       {QStringLiteral("update_time"), timeutil::rfc3339(e.updateTime)}});
        QJsonObject o;
        if (!friends.isEmpty())
            o.insert(QStringLiteral("friends"), friends);
        if (!page.cursor.isEmpty())
            o.insert(QStringLiteral("cursor"), page.cursor);
        return o;
    });

    routes.add(Method::Post, QStringLiteral("/v2/friend"), [&s](RestRequest &r) {
        const Caller &caller = r.requireSession();
        const QStringList others = targets(r, s.users, QStringLiteral("Cannot add self as friend."));
        // add takes the caller as a whole UserRecord, so it is read here; a session whose account
        // is gone ends in NotFound.
        const auto me = s.users.byId(caller.userId);
        if (!me)
            fail(grpc::NotFound, QStringLiteral("Account not found."));
        s.friends.add(*me, others);
        return QJsonObject();
    });

    routes.add(Method::Delete, QStringLiteral("/v2/friend"), [&s](RestRequest &r) {
        const Caller &caller = r.requireSession();
        // targets runs as an argument, so a refused name throws before remove starts.
        s.friends.remove(caller.userId, targets(r, s.users, QStringLiteral("Cannot delete self.")));
        return QJsonObject();
    });

    routes.add(Method::Post, QStringLiteral("/v2/friend/block"), [&s](RestRequest &r) {
        const Caller &caller = r.requireSession();
        s.friends.block(caller.userId, targets(r, s.users, QStringLiteral("Cannot block self.")));
        return QJsonObject();
    });
}

} // namespace quillo::server

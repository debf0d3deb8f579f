/*
 * Serves a channel's message history over REST, one page per request. The handler checks the
 * session, the channel id and the paging options, then passes the caller's id and the cursor to
 * Channels and turns the returned page into JSON.
 */
#include "api/Routes.h"

#include "api/Records.h"
#include "api/RestRequest.h"
#include "api/RestRoutes.h"
#include "api/Services.h"
#include "chat/Channels.h"
#include "core/ApiError.h"

#include <QJsonArray>

namespace quillo::server {

void addChannelRoutes(RestRoutes &routes, Services &s)
{
    routes.add(HttpMethod::Get, QStringLiteral("/v2/channel/([^/]+)"), [&s](RestRequest &r) {
        const Caller &caller = r.requireSession();
        const auto channel = ChannelRef::parse(r.capture(0));
        if (!channel)
            fail(grpc::InvalidArgument, QStringLiteral("Invalid channel ID."));
        // A request without a limit gets a single message. Values outside the range, such as 0 or
        // 101, are refused and not clamped.
        const int limit = r.integer(QStringLiteral("limit")).value_or(1);
        if (limit < 1 || limit > 100)
            fail(grpc::InvalidArgument, QStringLiteral("Invalid limit - limit must be between 1 and 100."));
        const bool forward = r.boolean(QStringLiteral("forward")).value_or(true);
        const auto page = s.channels.history(caller.userId, *channel, limit, forward, r.single(QStringLiteral("cursor")));
        QJsonArray messages;
        for (const StoredMessage &m : page.messages)
            messages.append(records::message(m));
        QJsonObject o;
        // Empty lists and cursors are left out, so a page with nothing in it is answered with an
        // empty object.
        if (!messages.isEmpty())
            o.insert(QStringLiteral("messages"), messages);
        if (!page.nextCursor.isEmpty())
            o.insert(QStringLiteral("next_cursor"), page.nextCursor);
        if (!page.prevCursor.isEmpty())
            o.insert(QStringLiteral("prev_cursor"), page.prevCursor);
        if (!page.cacheableCursor.isEmpty())
            o.insert(QStringLiteral("cacheable_cursor"), page.cacheableCursor);
        return o;
    });
}

} // namespace quillo::server

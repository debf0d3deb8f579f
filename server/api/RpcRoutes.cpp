/*
 * Serves calls to registered server functions: the session is checked, the body unwrapped to a
 * text payload and handed to the RPC table with the caller's identity, and the result, ready or
 * later, turned into a JSON answer.
 */
#include "api/Routes.h"

#include "api/RestRequest.h"
#include "api/RestRoutes.h"
#include "api/Services.h"
#include "core/ApiError.h"
#include "rpc/RpcRegistry.h"

namespace quillo::server {

void addRpcRoutes(RestRoutes &routes, Services &s)
{
    routes.addLater(HttpMethod::Post, QStringLiteral("/v2/rpc/([^/]+)"), [&s](RestRequest &r) {
        const Caller &caller = r.requireSession();
        const QString id = r.capture(0).toLower();
        // The payload arrives as JSON text wrapped once more in a JSON string.
        QString payload;
        // An empty body skips this block and calls the function with an empty payload.
        if (const auto body = r.jsonValue()) {
            if (!body->isString())
                fail(grpc::InvalidArgument, QStringLiteral("RPC payload must be a JSON string."));
            payload = body->toString();
        }
        const RpcResult result = s.rpc.call(id, {caller.userId, caller.username, payload, caller.tokenId,
                                                     r.http().peer().toString()});
        // Holds its own copy of id, since it may run after this handler has returned.
        const auto toJson = [id](const RpcResult &answer) {
            if (!answer.isOk())
                throw answer.error();
            QJsonObject o{{QStringLiteral("id"), id}};
            if (!answer.payload().isEmpty())
                o.insert(QStringLiteral("payload"), answer.payload());
            return o;
        };
        if (result.isLater())
            return result.answer().then(toJson);
        return QtFuture::makeReadyFuture(toJson(result));
    });
}

} // namespace quillo::server

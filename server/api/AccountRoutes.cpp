/*
 * Registers the health check and the REST routes for signing in, refreshing tokens, logging out
 * and reading one's own account. Routes that hand out tokens ask for the server key, the others
 * except the health check for a session, and they do so before reading the body. The handlers keep
 * a reference to Services, which must therefore outlive the routes.
 */
#include "api/Routes.h"

#include "api/Records.h"
#include "api/RestRequest.h"
#include "api/RestRoutes.h"
#include "api/Services.h"
#include "auth/Accounts.h"
#include "core/ApiError.h"
#include "store/Users.h"

#include <QJsonArray>

namespace quillo::server {
namespace {

using Method = HttpMethod;

// `created` appears only when true; a client reads its absence as false.
QJsonObject sessionBody(const AuthResult &r)
{
    QJsonObject o{{QStringLiteral("token"), r.tokens.token}, {QStringLiteral("refresh_token"), r.tokens.refreshToken}};
    if (r.created)
        o.insert(QStringLiteral("created"), true);
    return o;
}

} // namespace

void addAccountRoutes(RestRoutes &routes, Services &s)
{
    routes.add(Method::Get, QStringLiteral("/healthcheck"), [](RestRequest &) { return QJsonObject(); });

    // The device id comes from the body, the options from the query. Without `create` an unknown
    // device may get an account; `?create=false` turns that off.
    routes.add(Method::Post, QStringLiteral("/v2/account/authenticate/device"), [&s](RestRequest &r) {
        r.requireServerKey();
        const QJsonObject body = r.jsonObject();
        return sessionBody(s.accounts.authenticateDevice(RestRequest::text(body, QStringLiteral("id")),
                                                         r.boolean(QStringLiteral("create")).value_or(true),
                                                         r.single(QStringLiteral("username"))));
    });

    // The password check finishes later, so the handler returns a future. Everything needed from
    // the request is read before that, and the continuation works on the result alone.
    routes.addLater(Method::Post, QStringLiteral("/v2/account/authenticate/email"), [&s](RestRequest &r) {
        r.requireServerKey();
        const QJsonObject body = r.jsonObject();
        return s.accounts
            .authenticateEmail(RestRequest::text(body, QStringLiteral("email")),
                               RestRequest::text(body, QStringLiteral("password")),
                               r.boolean(QStringLiteral("create")).value_or(true), r.single(QStringLiteral("username")),
                               r.http().peer().toString())
            .then(sessionBody);
    });

    routes.add(Method::Post, QStringLiteral("/v2/account/session/refresh"), [&s](RestRequest &r) {
        r.requireServerKey();
        const QJsonObject body = r.jsonObject();
        // A refresh creates no account, so the result is put together with `created` false.
        return sessionBody({false, s.sessions.refresh(RestRequest::text(body, QStringLiteral("token")))});
    });

    routes.add(Method::Post, QStringLiteral("/v2/session/logout"), [&s](RestRequest &r) {
        const Caller &caller = r.requireSession();
        const QJsonObject body = r.jsonObject();
        // Like Nakama's gateway, the field is taken under its JSON name as well as its proto name.
        QString refresh = RestRequest::text(body, QStringLiteral("refresh_token"));
        if (refresh.isEmpty())
            refresh = RestRequest::text(body, QStringLiteral("refreshToken"));
        s.sessions.logout(caller, RestRequest::text(body, QStringLiteral("token")), refresh);
        return QJsonObject();
    });

    routes.add(Method::Get, QStringLiteral("/v2/account"), [&s](RestRequest &r) {
        const Caller &caller = r.requireSession();
        // The session yields only a user id, so the record itself may be missing.
        const auto user = s.users.byId(caller.userId);
        if (!user)
            fail(grpc::NotFound, QStringLiteral("Account not found."));
        // The wallet is a fixed string holding an empty JSON object. Email and devices are left
        // out when there are none.
        QJsonObject o{{QStringLiteral("user"), records::user(*user, s.hub)}, {QStringLiteral("wallet"), QStringLiteral("{}")}};
        if (!user->email.isEmpty())
            o.insert(QStringLiteral("email"), user->email);
        QJsonArray devices;
        for (const QString &id : s.users.devicesOf(user->id))
            devices.append(QJsonObject{{QStringLiteral("id"), id}});
        if (!devices.isEmpty())
            o.insert(QStringLiteral("devices"), devices);
        return o;
    });
}

} // namespace quillo::server

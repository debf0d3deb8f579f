/*
 * Registers the health check and the account and session routes on the front. Apart from the
 * health check, a handler takes plain values from the request, hands them to the services and
 * builds the JSON answer. Signing in and refreshing ask for the server key, while logout and the
 * account query ask for a session. The handlers hold the services by reference, so these have to
 * outlive the routes.
 */
#include "http/Routes.h"

#include "Services.h"
#include "auth/Accounts.h"
#include "core/ApiError.h"
#include "http/HttpFront.h"
#include "http/Records.h"
#include "http/RestRequest.h"
#include "store/Users.h"

#include <QJsonArray>

namespace quillo::server {
namespace {

using Method = HttpMethod;

// "created" appears only when true; a client has to read its absence as false.
QJsonObject sessionBody(const AuthResult &r)
{
    QJsonObject o{{QStringLiteral("token"), r.tokens.token}, {QStringLiteral("refresh_token"), r.tokens.refreshToken}};
    if (r.created)
        o.insert(QStringLiteral("created"), true);
    return o;
}

} // namespace

void addAccountRoutes(HttpFront &front, Services &s)
{
    front.addRoute(Method::Get, QStringLiteral("/healthcheck"), [](RestRequest &) { return QJsonObject(); });

    front.addRoute(Method::Post, QStringLiteral("/v2/account/authenticate/device"), [&s](RestRequest &r) {
        r.requireServerKey();
        const QJsonObject body = r.jsonObject();
        // A request that leaves out "create" counts as true, so only an explicit false turns it
        // off.
        return sessionBody(s.accounts.authenticateDevice(RestRequest::text(body, QStringLiteral("id")),
                                                         r.boolean(QStringLiteral("create")).value_or(true),
                                                         r.single(QStringLiteral("username"))));
    });

    front.addRoute(Method::Post, QStringLiteral("/v2/account/authenticate/email"), [&s](RestRequest &r) {
        r.requireServerKey();
        const QJsonObject body = r.jsonObject();
        return sessionBody(s.accounts.authenticateEmail(RestRequest::text(body, QStringLiteral("email")),
                                                        RestRequest::text(body, QStringLiteral("password")),
                                                        r.boolean(QStringLiteral("create")).value_or(true),
                                                        r.single(QStringLiteral("username"))));
    });

    front.addRoute(Method::Post, QStringLiteral("/v2/account/session/refresh"), [&s](RestRequest &r) {
        r.requireServerKey();
        const QJsonObject body = r.jsonObject();
        // The first member is the created flag: a refresh passes false, so its answer carries the
        // two tokens and nothing else.
        return sessionBody({false, s.sessions.refresh(RestRequest::text(body, QStringLiteral("token")))});
    });

    front.addRoute(Method::Post, QStringLiteral("/v2/session/logout"), [&s](RestRequest &r) {
        const Caller &caller = r.requireSession();
        const QJsonObject body = r.jsonObject();
        s.sessions.logout(caller, RestRequest::text(body, QStringLiteral("token")),
                          RestRequest::text(body, QStringLiteral("refresh_token")));
        return QJsonObject();
    });

    front.addRoute(Method::Get, QStringLiteral("/v2/account"), [&s](RestRequest &r) {
        const Caller &caller = r.requireSession();
        const auto user = s.users.byId(caller.userId);
        // A session may name a user that byId() does not find. fail() has to leave the handler
        // here, because the code below dereferences user.
        if (!user)
            fail(grpc::NotFound, QStringLiteral("Account not found."));
        // The wallet is a string holding JSON text, not a nested object.
        QJsonObject o{{QStringLiteral("user"), records::user(*user, s.hub)}, {QStringLiteral("wallet"), QStringLiteral("{}")}};
        // Email and devices are left out when empty rather than sent as empty values.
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

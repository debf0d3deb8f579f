/*
 * Keeps the account side of the server functions in one object: its stores, the mail transport,
 * the password guard and the request counters. The constructor hooks into the account and friends
 * services and registers the functions, which get this object to work with. Membership, limits and
 * the ending of sessions are answered here for them. Nothing in it runs on a timer, so expired
 * rows go only when purge() is called.
 */
#include "functions/accounts/AccountFunctions.h"

#include "api/Services.h"
#include "auth/Accounts.h"
#include "auth/Sessions.h"
#include "functions/FunctionSettings.h"
#include "functions/Payload.h"
#include "realtime/Connection.h"
#include "realtime/Hub.h"
#include "social/Friends.h"
#include "rpc/RpcRegistry.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFunctions, "quillo.server.functions")

namespace quillo::server {

// The header's declaration order decides what is built first: crypto before codes, transport
// before mail, quota before avatars, each passed to the next. Settings are kept by reference and
// must outlive this object. The limiters take their window in milliseconds, so 60 seconds is
// passed as 60000.
AccountFunctions::AccountFunctions(Services &s, const FunctionSettings &functionSettings, HttpFront &front)
    : services(s)
    , settings(functionSettings)
    , crypto(settings.dataKey)
    , transport(mailTransport(settings))
    , mail(s.db, settings, transport.get())
    , codes(s.db, settings, crypto)
    , loginGuard(settings)
    , catalog(CharacterCatalog::load(settings.catalogFile))
    , quota(s.db, settings)
    , avatars(s.db, settings, quota)
    , members(s.db)
    , lookupsBySession(settings.lookupLimit, settings.rateWindowSec * 1000)
    , lookupsBySource(settings.lookupAddressLimit, settings.rateWindowSec * 1000)
    , codeMailsBySource(settings.codeMailLimit, settings.rateWindowSec * 1000)
{
    s.accounts.setPasswordGuard(&loginGuard);
    if (!settings.openGuests) {
        // A guest may only sign up; nobody makes friends with one either.
        s.friends.screenAdd = [this](const QString &callerId, const QStringList &userIds) {
            requireMember(callerId);
            // One guest in the list refuses the whole request, not just that entry. With
            // openGuests on, no screen is set at all.
            for (const QString &other : userIds)
                if (!isMember(other))
                    refuse(QStringLiteral("NOT_ALLOWED"), grpc::PermissionDenied);
        };
    }
    addAuthFunctions(*this);
    addMemberFunctions(*this);
    addAvatarFunctions(*this, front);
    if (settings.mail == FunctionSettings::Mail::Off)
        qCInfo(lcFunctions).noquote() << "mail is off: sign-up and reset mails are refused";
    else if (settings.mail == FunctionSettings::Mail::Smtp)
        qCInfo(lcFunctions).noquote() << "mail goes to" << settings.smtp.url() << "from" << settings.smtp.from
                                      << (settings.smtp.user.isEmpty() ? "without sign-in" : "signed in as")
                                      << settings.smtp.user;
    else
        qCInfo(lcFunctions).noquote() << "mail goes to the outbox" << settings.outboxDir;
}

AccountFunctions::~AccountFunctions()
{
    // The services hold a pointer to loginGuard and a lambda that captured this object. Both are
    // cleared here, while the members still exist.
    services.accounts.setPasswordGuard(nullptr);
    services.friends.screenAdd = nullptr;
}

bool AccountFunctions::isMember(const QString &userId) { return members.isMember(userId); }

void AccountFunctions::requireMember(const QString &userId)
{
    if (!isMember(userId))
        refuse(QStringLiteral("SIGNUP_REQUIRED"), grpc::PermissionDenied);
}

namespace {

// Calls fail() directly, because refuse() answers an internal error for any text that is not a
// listed code.
[[noreturn]] void tooMany() { fail(grpc::ResourceExhausted, QStringLiteral("Too many requests, try again later.")); }

} // namespace

// The session's counter is asked first. When it is used up, the source's counter is not asked, so
// one busy session does not draw on the share of others at the same address.
void AccountFunctions::limitLookup(const RpcCall &call)
{
    // Realtime calls do not name their token: the user id stands for the session there.
    if (!lookupsBySession.take(call.tokenId.isEmpty() ? call.userId : call.tokenId) || !lookupsBySource.take(call.source))
        tooMany();
}

void AccountFunctions::limitCodeMail(const RpcCall &call)
{
    if (!codeMailsBySource.take(call.source))
        tooMany();
}

void AccountFunctions::endSessions(const QString &userId, const QString &keepTokenId)
{
    services.sessions.revokeAll(userId, keepTokenId);
    // The loop does not look at tokens: sockets of the session that keeps its token are closed
    // too, and that client has to connect again.
    for (Connection *c : services.hub.connectionsOf(userId))
        c->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("session ended"));
}

void AccountFunctions::purge()
{
    // Nothing is caught here: an exception from one store skips the ones after it and reaches the
    // caller.
    codes.purge();
    mail.purge();
    loginGuard.purge();
    avatars.purge();
    members.purge();
}

} // namespace quillo::server

/*
 * Wires the server functions together around one set of stores. The constructor builds the stores
 * over the shared database, puts the password guard in place, lets each group of functions
 * register itself with this object, runs a first cleanup and leaves the later ones to a timer. The
 * registered functions share its stores and ask it about membership and the ending of sessions.
 * The destructor takes the guard and the hooks out of the services again.
 */
#include "functions/Functions.h"

#include "Services.h"
#include "auth/Accounts.h"
#include "chat/MessageHooks.h"
#include "core/Settings.h"
#include "functions/Payload.h"
#include "mail/OutboxTransport.h"
#include "realtime/Connection.h"
#include "realtime/Hub.h"
#include "store/Database.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFunctions, "quillo.server.functions")

namespace quillo::server {
namespace {

std::unique_ptr<MailTransport> transportFor(const FunctionSettings &settings)
{
    // A null transport means mail is off, and the mail gate is then built with that null pointer.
    // Any other setting gives the outbox.
    if (settings.mail == FunctionSettings::Mail::Off)
        return nullptr;
    return std::make_unique<OutboxTransport>(settings.outboxDir);
}

} // namespace

// Members are built in the order the header declares them, not the order written here. crypto must
// stay declared before codes, transport before mail and media before rooms, because the later ones
// are handed the earlier ones. settings refers into the services, which must outlive this object.
Functions::Functions(Services &s, HttpFront &front)
    : services(s)
    , settings(s.settings.functions)
    , hooks(s.accountHooks)
    , crypto(settings.dataKey)
    , transport(transportFor(settings))
    , mail(s.db, settings, transport.get())
    , codes(s.db, settings, crypto)
    , loginGuard(s.db, settings)
    , catalog(CharacterCatalog::load(settings.catalogFile))
    , avatars(s.db, settings)
    , media(s.db, settings)
    , rooms(s, media)
{
    // Deleted rows (accounts, codes, hashes) are overwritten in the file, not just unlinked.
    s.db.exec(QStringLiteral("PRAGMA secure_delete=ON"));
    s.accounts.setPasswordGuard(&loginGuard);
    addAuthFunctions(*this);
    addAccountFunctions(*this);
    addAvatarFunctions(*this, front);
    rooms.install();
    addRoomFunctions(*this);
    addMediaFunctions(*this, front);

    // The first cleanup runs at once, so rows that expired while the server was down do not wait
    // ten minutes.
    housekeeping();
    m_housekeeping.setInterval(10 * 60 * 1000);
    QObject::connect(&m_housekeeping, &QTimer::timeout, [this] { housekeeping(); });
    m_housekeeping.start();
    if (settings.mail == FunctionSettings::Mail::Off)
        qCInfo(lcFunctions).noquote() << "mail is off: sign-up and reset mails are refused";
    else
        qCInfo(lcFunctions).noquote() << "mail goes to the outbox" << settings.outboxDir;
}

Functions::~Functions()
{
    // The guard is a member of this object, so the pointer must go before the members are
    // destroyed, which happens after this body.
    services.accounts.setPasswordGuard(nullptr);
    services.hooks = {};
    services.accountHooks = {};
}

bool Functions::isMember(const QString &userId)
{
    QSqlQuery &q = services.db.execKept(QStringLiteral("SELECT 1 FROM members WHERE user_id = ?"), {userId});
    const bool member = q.next();
    // The query is a reference held by the database. finish() ends the SELECT after its single
    // row, so it is not left open between calls.
    q.finish();
    return member;
}

void Functions::requireMember(const QString &userId)
{
    if (!isMember(userId))
        refuse(QStringLiteral("SIGNUP_REQUIRED"), grpc::PermissionDenied);
}

void Functions::endSessions(const QString &userId, const QString &keepTokenId)
{
    // Tokens go before the sockets: a client that reconnects right after the close no longer finds
    // its old one.
    services.db.exec(QStringLiteral("DELETE FROM tokens WHERE user_id = ? AND id <> ?"), {userId, keepTokenId});
    for (Connection *c : services.hub.connectionsOf(userId))
        c->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("session ended"));
}

void Functions::housekeeping()
{
    // An ApiError in one step skips the steps after it for this round. Caught here, it cannot
    // leave the timer's callback or abort the constructor.
    try {
        codes.purge();
        mail.purge();
        loginGuard.purge();
        avatars.purge();
        media.purge();
        // strftime gives whole seconds as text and the column holds milliseconds: 1700000000
        // becomes 1700000000000.
        services.db.exec(QStringLiteral("DELETE FROM signup_sessions WHERE expires_ms <= strftime('%s','now') * 1000"));
    } catch (const ApiError &) {
        // logged by the store; the next round tries again
    }
}

} // namespace quillo::server

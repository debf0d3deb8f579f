/*
 * Assembles the service and starts its listener. Construction first migrates the database, then
 * registers the API routes on the HTTP front, then builds the server functions, and ends by
 * starting an hourly purge of sessions. Accepting connections is a separate step, listen(), so
 * requests meet a complete route table.
 */
#include "Server.h"

#include "Functions.h"
#include "api/RealtimeApi.h"
#include "api/RestRoutes.h"
#include "api/Routes.h"
#include "auth/AuthSchema.h"
#include "chat/ChatSchema.h"
#include "functions/accounts/AccountsSchema.h"
#include "functions/media/MediaSchema.h"
#include "functions/rooms/RoomsSchema.h"
#include "http/HttpFront.h"
#include "social/SocialSchema.h"
#include "store/Migrations.h"
#include "store/StoreSchema.h"

namespace quillo::server {
namespace {

// The store's schema, each domain adding its own tables after those it refers to.
void bringUpToDate(Database &db)
{
    Migrations schema;
    addStoreSchema(schema);
    addAuthSchema(schema);
    addSocialSchema(schema);
    addChatSchema(schema);
    addAccountsSchema(schema);
    addRoomsSchema(schema);
    addMediaSchema(schema);
    schema.apply(db);
}

SendLimits sendLimits(const FrontSettings &front)
{
    // Filled by position: swapping two of the doubles would still compile.
    return {double(front.sendBurst), double(front.sendPerSecond), double(front.sendBurstBytes),
            double(front.sendBytesPerSecond), front.sendAddressShare};
}

} // namespace

// Members initialise in the header's order, so the later ones read m_settings, not the moved-from
// parameter, and m_realtime exists before m_http takes its raw pointer.
Server::Server(Settings settings)
    : m_settings(std::move(settings))
    , m_db(m_settings.dataDir)
    , m_realtime(std::make_unique<RealtimeApi>(m_services, m_settings.front.maxSocketsPerUser,
                                               m_settings.front.maxSocketQueueBytes, sendLimits(m_settings.front)))
    , m_http(std::make_unique<HttpFront>(m_settings.dataDir, m_settings.front, m_realtime.get()))
{
    // Must come first: the Functions constructor and purgeExpired() below already work on the
    // stores.
    bringUpToDate(m_db);
    RestRoutes routes(*m_http, m_services);
    addAccountRoutes(routes, m_services);
    addSocialRoutes(routes, m_services);
    addChannelRoutes(routes, m_services);
    addRpcRoutes(routes, m_services);
    m_functions = std::make_unique<Functions>(m_services, *m_http, m_settings.functions);

    m_sessions.purgeExpired();
    m_housekeeping.setInterval(60 * 60 * 1000);
    QObject::connect(&m_housekeeping, &QTimer::timeout, [this] {
        // An exception must not escape into Qt's event loop, so a failed purge waits for the next
        // hour.
        try {
            m_sessions.purgeExpired();
        } catch (const ApiError &) {
            // logged by the store; the next round tries again
        }
    });
    m_housekeeping.start();
}

// Defined here because unique_ptr needs the complete types that the header only forward-declares.
Server::~Server() = default;

quint16 Server::listen() { return m_http->listen(m_settings.host, m_settings.port); }

} // namespace quillo::server

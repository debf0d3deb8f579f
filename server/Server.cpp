#include "Server.h"

#include "functions/Functions.h"
#include "http/HttpFront.h"
#include "http/Routes.h"
#include "realtime/RealtimeApi.h"

namespace quillo::server {

Server::Server(Settings settings)
    : m_settings(std::move(settings))
    , m_db(m_settings.dataDir)
    , m_realtime(std::make_unique<RealtimeApi>(m_services))
    , m_http(std::make_unique<HttpFront>(m_services, *m_realtime, m_settings.front))
{
    addAccountRoutes(*m_http, m_services);
    addSocialRoutes(*m_http, m_services);
    addChannelRoutes(*m_http, m_services);
    addRpcRoutes(*m_http, m_services);
    m_functions = std::make_unique<Functions>(m_services, *m_http);

    m_sessions.purgeExpired();
    m_housekeeping.setInterval(60 * 60 * 1000);
    QObject::connect(&m_housekeeping, &QTimer::timeout, [this] {
        try {
            m_sessions.purgeExpired();
        } catch (const ApiError &) {
            // logged by the store; the next round tries again
        }
    });
    m_housekeeping.start();
}

Server::~Server() = default;

quint16 Server::listen() { return m_http->listen(m_settings.host, m_settings.port); }

} // namespace quillo::server

#pragma once

#include "Settings.h"
#include "api/Services.h"
#include "auth/Accounts.h"
#include "auth/Sessions.h"
#include "chat/Channels.h"
#include "chat/MessageHooks.h"
#include "realtime/Hub.h"
#include "rpc/RpcRegistry.h"
#include "social/Friends.h"
#include "social/Notifier.h"
#include "store/Database.h"
#include "store/Groups.h"
#include "store/Users.h"

#include <QTimer>

#include <memory>

namespace quillo::server {

class Functions;
class HttpFront;
class RealtimeApi;

// The whole service on one event loop: store, sessions, social graph, channels, the realtime
// hub, the HTTP front with Nakama's API, and Quillo's server functions.
class Server
{
public:
    explicit Server(Settings settings);
    ~Server();

    // Starts listening; returns the port, or 0 when the address cannot be bound.
    quint16 listen();

private:
    Settings m_settings;
    Database m_db;
    Users m_users{m_db};
    Sessions m_sessions{m_db, m_settings.auth};
    Accounts m_accounts{m_db, m_users, m_sessions, m_settings.auth};
    Hub m_hub;
    Notifier m_notifier{m_db, m_hub};
    Friends m_friends{m_db, m_users, m_notifier};
    Groups m_groups{m_db};
    MessageHooks m_hooks;
    Channels m_channels{m_db, m_users, m_groups, m_friends, m_hub, m_hooks};
    RpcRegistry m_rpc;
    Services m_services{m_settings.auth, m_db, m_users, m_sessions, m_accounts, m_hub, m_notifier,
                        m_friends, m_groups, m_channels, m_hooks, m_rpc};
    std::unique_ptr<RealtimeApi> m_realtime;
    std::unique_ptr<HttpFront> m_http;
    std::unique_ptr<Functions> m_functions;
    QTimer m_housekeeping;
};

} // namespace quillo::server

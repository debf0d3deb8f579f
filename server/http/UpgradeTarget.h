#pragma once

#include "core/ApiError.h"

#include <QUrlQuery>

#include <optional>

class QWebSocket;

namespace quillo::server {

// Where the front hands /ws requests: it checks the WebSocket handshake itself, the target what
// the request asks for.
class UpgradeTarget
{
public:
    virtual ~UpgradeTarget() = default;
    // Why an upgrade with this query must be refused, or nothing when it may go on.
    virtual std::optional<ApiError> checkUpgrade(const QUrlQuery &query) = 0;
    // Takes over an upgraded socket.
    virtual void accept(QWebSocket *socket) = 0;
};

} // namespace quillo::server

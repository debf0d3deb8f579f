#pragma once

#include "functions/accounts/AccountFunctions.h"
#include "functions/media/MediaFunctions.h"
#include "functions/rooms/RoomFunctions.h"

#include <QTimer>

namespace quillo::server {

class HttpFront;
struct FunctionSettings;
struct Services;

// Quillo's server functions with their stores: accounts first, media on them, rooms on both.
// Built once by the server before it listens.
class Functions
{
public:
    Functions(Services &services, HttpFront &front, const FunctionSettings &settings);

private:
    void housekeeping();

    AccountFunctions m_accounts;
    MediaFunctions m_media;
    RoomFunctions m_rooms;
    QTimer m_housekeeping;
};

} // namespace quillo::server

#pragma once

namespace quillo::server {

class RestRoutes;
struct Services;

// Nakama's REST calls, one group per file.
void addAccountRoutes(RestRoutes &routes, Services &services);
void addSocialRoutes(RestRoutes &routes, Services &services);
void addChannelRoutes(RestRoutes &routes, Services &services);
void addRpcRoutes(RestRoutes &routes, Services &services);

} // namespace quillo::server

#pragma once

namespace quillo::server {

class HttpFront;
struct Services;

// Nakama's REST calls, one group per file.
void addAccountRoutes(HttpFront &front, Services &services);
void addSocialRoutes(HttpFront &front, Services &services);
void addChannelRoutes(HttpFront &front, Services &services);
void addRpcRoutes(HttpFront &front, Services &services);

} // namespace quillo::server

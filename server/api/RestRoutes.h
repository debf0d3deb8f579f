#pragma once

#include "http/HttpRequest.h"

#include <QFuture>
#include <QJsonObject>

#include <functional>

namespace quillo::server {

class HttpFront;
class RestRequest;
struct Services;

// Nakama's REST calls on the front: a JSON body of the front's JSON size at most, the handler's
// object as a 200 answer, an ApiError as Nakama's error answer.
class RestRoutes
{
public:
    using Handler = std::function<QJsonObject(RestRequest &)>;
    // An answer that may come later: the event loop serves others meanwhile. The future is
    // finished on the event loop's thread and may end in an ApiError.
    using LaterHandler = std::function<QFuture<QJsonObject>(RestRequest &)>;

    RestRoutes(HttpFront &front, Services &services) : m_front(front), m_services(services) {}

    // `pattern` is matched against the whole percent-encoded path; its groups become captures.
    void add(HttpMethod method, const QString &pattern, Handler handler);
    void addLater(HttpMethod method, const QString &pattern, LaterHandler handler);

private:
    HttpFront &m_front;
    Services &m_services;
};

} // namespace quillo::server

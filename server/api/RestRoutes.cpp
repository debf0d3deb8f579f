/*
 * Wraps REST handlers for the front: each incoming request becomes a RestRequest, the handler runs
 * on it, and its JSON object goes out with status 200. add answers at once, addLater when the
 * handler's future finishes. The stored lambdas refer to the Services object itself and not to
 * this RestRoutes, so Services must outlive the routes.
 */
#include "api/RestRoutes.h"

#include "api/RestRequest.h"
#include "http/HttpFront.h"

namespace quillo::server {

void RestRoutes::add(HttpMethod method, const QString &pattern, Handler handler)
{
    m_front.addPlainRoute(method, pattern, HttpFront::kMaxBodyBytes,
                          [&services = m_services, handler = std::move(handler)](const HttpRequest &request,
                                                                                  const QStringList &captures) {
                              RestRequest rest(request, captures, services);
                              return HttpAnswer::json(200, handler(rest));
                          });
}

void RestRoutes::addLater(HttpMethod method, const QString &pattern, LaterHandler handler)
{
    m_front.addLaterPlainRoute(method, pattern, HttpFront::kMaxBodyBytes,
                               [&services = m_services, handler = std::move(handler)](const HttpRequest &request,
                                                                                       const QStringList &captures) {
                                   // rest dies when this lambda returns, often before the future
                                   // finishes, so a LaterHandler must copy what its continuations
                                   // need.
                                   RestRequest rest(request, captures, services);
                                   // A failure is rethrown from the front's own continuation, which answers it.
                                   return handler(rest).then([](const QJsonObject &answer) {
                                       return HttpAnswer::json(200, answer);
                                   });
                               });
}

} // namespace quillo::server

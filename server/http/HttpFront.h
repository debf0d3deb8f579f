#pragma once

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>

#include <functional>

namespace quillo::server {

class RealtimeApi;
class RestRequest;
struct Services;

// The one HTTP port: REST routes, the health check and the /ws upgrade; one log line per request.
class HttpFront : public QAbstractHttpServer
{
    Q_OBJECT
public:
    using Handler = std::function<QJsonObject(RestRequest &)>;

    HttpFront(Services &services, RealtimeApi &realtime, QObject *parent = nullptr);

    // `pattern` is matched against the whole percent-encoded path; its groups become captures.
    void addRoute(QHttpServerRequest::Method method, const QString &pattern, Handler handler);

    static constexpr qsizetype kMaxBodyBytes = 256 * 1024;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Route
    {
        QHttpServerRequest::Method method;
        QRegularExpression path;
        Handler handler;
    };

    bool handleUpgrade(const QHttpServerRequest &request, QTcpSocket *socket);
    static void answer(const QHttpServerRequest &request, QTcpSocket *socket, int status, const QJsonObject &body);

    Services &m_services;
    RealtimeApi &m_realtime;
    QList<Route> m_routes;
};

} // namespace quillo::server

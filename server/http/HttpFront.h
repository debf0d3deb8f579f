#pragma once

#include <QAbstractHttpServer>
#include <QFuture>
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
    // A route whose answer may come later: the event loop serves others meanwhile. The future is
    // finished on the event loop's thread and may end in an ApiError.
    using LaterHandler = std::function<QFuture<QJsonObject>(RestRequest &)>;

    // A plain HTTP answer (uploads, pictures): status, content type, body and extra headers.
    struct PlainAnswer
    {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
    };
    // Gets the request and the route's captures (percent-decoded); may throw ApiError.
    using PlainHandler = std::function<PlainAnswer(const QHttpServerRequest &, const QStringList &)>;

    HttpFront(Services &services, RealtimeApi &realtime, QObject *parent = nullptr);

    // `pattern` is matched against the whole percent-encoded path; its groups become captures.
    void addRoute(QHttpServerRequest::Method method, const QString &pattern, Handler handler);
    void addLaterRoute(QHttpServerRequest::Method method, const QString &pattern, LaterHandler handler);
    // A non-JSON route with its own body limit; a larger body is answered 413 before the handler runs.
    void addPlainRoute(QHttpServerRequest::Method method, const QString &pattern, qsizetype maxBodyBytes,
                       PlainHandler handler);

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
        LaterHandler later;
    };

    struct PlainRoute
    {
        QHttpServerRequest::Method method;
        QRegularExpression path;
        qsizetype maxBodyBytes;
        PlainHandler handler;
    };

    // Answers the request when a plain route matches its path; false otherwise.
    bool handlePlain(const QHttpServerRequest &request, QTcpSocket *socket, const QString &path);
    bool handleUpgrade(const QHttpServerRequest &request, QTcpSocket *socket);
    // Answers once `pending` is finished, unless the client has gone by then.
    void answerLater(const QHttpServerRequest &request, QTcpSocket *socket, QFuture<QJsonObject> pending);
    static void answer(const QHttpServerRequest &request, QTcpSocket *socket, int status, const QJsonObject &body);

    Services &m_services;
    RealtimeApi &m_realtime;
    QList<Route> m_routes;
    QList<PlainRoute> m_plainRoutes;
};

} // namespace quillo::server

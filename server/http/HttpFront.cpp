#include "http/HttpFront.h"

#include "core/ApiError.h"
#include "http/RestRequest.h"
#include "realtime/RealtimeApi.h"

#include <QElapsedTimer>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QTcpSocket>
#include <QWebSocket>

#include <exception>

Q_LOGGING_CATEGORY(lcHttp, "quillo.server.http")

namespace quillo::server {
namespace {

// The route for the method and path, or none; `pathKnown` tells a wrong method from an unknown path.
template<typename R>
const R *findRoute(const QList<R> &routes, QHttpServerRequest::Method method, const QString &path,
                   QRegularExpressionMatch &match, bool &pathKnown)
{
    for (const R &r : routes) {
        match = r.path.match(path);
        if (!match.hasMatch())
            continue;
        pathKnown = true;
        if (r.method == method)
            return &r;
    }
    return nullptr;
}

QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "OTHER";
    }
}

QJsonObject errorBody(const ApiError &e)
{
    return {{QStringLiteral("code"), e.code}, {QStringLiteral("message"), e.message}};
}

// The status and body of a failed request.
std::pair<int, QJsonObject> failureAnswer()
{
    try {
        throw;
    } catch (const ApiError &e) {
        return {e.httpStatus(), errorBody(e)};
    } catch (const std::exception &e) {
        qCCritical(lcHttp).noquote() << "unexpected failure:" << e.what();
        return {500, errorBody({grpc::Internal, QStringLiteral("Internal server error.")})};
    }
}

// The path alone: the query may hold a token and never reaches the log.
QString logPath(const QHttpServerRequest &request) { return request.url().path(QUrl::FullyEncoded).left(200); }

} // namespace

HttpFront::HttpFront(Services &services, RealtimeApi &realtime, QObject *parent)
    : QAbstractHttpServer(parent), m_services(services), m_realtime(realtime)
{
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        while (hasPendingWebSocketConnections())
            m_realtime.accept(nextPendingWebSocketConnection().release());
    });
}

void HttpFront::addRoute(QHttpServerRequest::Method method, const QString &pattern, Handler handler)
{
    m_routes.append({method, QRegularExpression(QRegularExpression::anchoredPattern(pattern)), std::move(handler), {}});
}

void HttpFront::addLaterRoute(QHttpServerRequest::Method method, const QString &pattern, LaterHandler handler)
{
    m_routes.append({method, QRegularExpression(QRegularExpression::anchoredPattern(pattern)), {}, std::move(handler)});
}

void HttpFront::addPlainRoute(QHttpServerRequest::Method method, const QString &pattern, qsizetype maxBodyBytes,
                              PlainHandler handler)
{
    m_plainRoutes.append({method, QRegularExpression(QRegularExpression::anchoredPattern(pattern)), maxBodyBytes,
                          std::move(handler)});
}

bool HttpFront::handlePlain(const QHttpServerRequest &request, QTcpSocket *socket, const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QRegularExpressionMatch match;
    bool pathKnown = false;
    const PlainRoute *route = findRoute(m_plainRoutes, request.method(), path, match, pathKnown);
    if (!pathKnown)
        return false;

    PlainAnswer out;
    try {
        if (!route)
            fail(grpc::NotFound, QStringLiteral("Method not allowed"));
        if (request.body().size() > route->maxBodyBytes) {
            out.status = 413;
            out.contentType = "application/json";
            out.body = QJsonDocument(errorBody({grpc::InvalidArgument, QStringLiteral("Request body too large.")}))
                           .toJson(QJsonDocument::Compact);
        } else {
            QStringList captures;
            for (int i = 1; i <= match.lastCapturedIndex(); ++i)
                captures << QUrl::fromPercentEncoding(match.captured(i).toUtf8());
            out = route->handler(request, captures);
        }
    } catch (const ApiError &e) {
        out = {e.httpStatus(), "application/json", QJsonDocument(errorBody(e)).toJson(QJsonDocument::Compact), {}};
    } catch (const std::exception &e) {
        qCCritical(lcHttp).noquote() << "unexpected failure:" << e.what();
        out = {500, "application/json",
               QJsonDocument(errorBody({grpc::Internal, QStringLiteral("Internal server error.")}))
                   .toJson(QJsonDocument::Compact),
               {}};
    }
    auto responder = makeResponder(request, socket);
    responder.writeStatusLine(QHttpServerResponder::StatusCode(out.status));
    if (!out.contentType.isEmpty())
        responder.writeHeader("Content-Type", out.contentType);
    for (const auto &[name, value] : out.headers)
        responder.writeHeader(name, value);
    responder.writeHeader("Content-Length", QByteArray::number(out.body.size()));
    responder.writeBody(out.body);
    qCInfo(lcHttp).noquote() << methodName(request.method()) << logPath(request) << out.status
                             << QStringLiteral("%1ms").arg(timer.elapsed());
    return true;
}

bool HttpFront::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QElapsedTimer timer;
    timer.start();
    const QString path = request.url().path(QUrl::FullyEncoded);
    if (path == QLatin1String("/ws"))
        return handleUpgrade(request, socket);
    if (handlePlain(request, socket, path))
        return true;

    int status = 200;
    QJsonObject body;
    try {
        QRegularExpressionMatch match;
        bool pathKnown = false;
        const Route *route = findRoute(m_routes, request.method(), path, match, pathKnown);
        if (!route)
            fail(grpc::NotFound, pathKnown ? QStringLiteral("Method not allowed") : QStringLiteral("Not Found"));
        if (request.body().size() > kMaxBodyBytes)
            fail(grpc::InvalidArgument, QStringLiteral("Request body too large."));
        QStringList captures;
        for (int i = 1; i <= match.lastCapturedIndex(); ++i)
            captures << QUrl::fromPercentEncoding(match.captured(i).toUtf8());
        RestRequest rest(request, captures, m_services);
        if (route->later) {
            QFuture<QJsonObject> pending = route->later(rest);
            if (!pending.isFinished()) {
                answerLater(request, socket, std::move(pending));
                return true;
            }
            body = pending.result();
        } else {
            body = route->handler(rest);
        }
    } catch (...) {
        std::tie(status, body) = failureAnswer();
    }
    answer(request, socket, status, body);
    qCInfo(lcHttp).noquote() << methodName(request.method()) << logPath(request) << status
                             << QStringLiteral("%1ms").arg(timer.elapsed());
    return true;
}

bool HttpFront::handleUpgrade(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // A valid upgrade gets no answer here: the server then hands the socket to newWebSocketConnection.
    const bool upgrade = request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
    ApiError refusal;
    if (!upgrade)
        refusal = {grpc::InvalidArgument, QStringLiteral("WebSocket upgrade required.")};
    else if (auto problem = m_realtime.checkUpgrade(request.query()))
        refusal = *problem;
    else {
        qCInfo(lcHttp).noquote() << "GET /ws upgrade";
        return true;
    }
    answer(request, socket, refusal.httpStatus(), errorBody(refusal));
    qCInfo(lcHttp).noquote() << "GET /ws" << refusal.httpStatus();
    return true;
}

void HttpFront::answerLater(const QHttpServerRequest &request, QTcpSocket *socket, QFuture<QJsonObject> pending)
{
    // The request lives as long as its socket; a socket closed meanwhile gets no answer.
    QElapsedTimer timer;
    timer.start();
    const QByteArray line = methodName(request.method()) + ' ' + logPath(request).toUtf8();
    pending.then(this, [request = &request, socket = QPointer<QTcpSocket>(socket), timer, line](QFuture<QJsonObject> done) {
        int status = 200;
        QJsonObject body;
        try {
            body = done.result();
        } catch (...) {
            std::tie(status, body) = failureAnswer();
        }
        if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
            qCInfo(lcHttp).noquote() << line << status << "not delivered: the client has gone";
            return;
        }
        answer(*request, socket, status, body);
        qCInfo(lcHttp).noquote() << line << status << QStringLiteral("%1ms").arg(timer.elapsed());
    });
}

void HttpFront::answer(const QHttpServerRequest &request, QTcpSocket *socket, int status, const QJsonObject &body)
{
    auto responder = makeResponder(request, socket);
    responder.write(QJsonDocument(body).toJson(QJsonDocument::Compact), {{"Content-Type", "application/json"}},
                    QHttpServerResponder::StatusCode(status));
}

void HttpFront::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    answer(request, socket, 404, errorBody({grpc::NotFound, QStringLiteral("Not Found")}));
}

} // namespace quillo::server

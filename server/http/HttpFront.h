#pragma once

#include "http/BodyBudget.h"
#include "http/ConnectionGate.h"
#include "http/FrontSettings.h"
#include "http/HttpAnswer.h"
#include "http/HttpRequest.h"

#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QTimer>
#include <QWebSocketServer>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace quillo::server {

class HttpConnection;
class UpgradeTarget;

// The one HTTP port: routes (REST calls, uploads, pictures, the health check) and the /ws
// upgrade. Every connection passes the front before a route sees it: the head is read and checked
// within limits of size and time, a body is refused from its declared length before any of it is
// read, and connections per client address and in all are capped. One log line per request.
class HttpFront : public QObject
{
    Q_OBJECT
public:
    using Method = HttpMethod;
    using PlainAnswer = HttpAnswer;
    // Gets the request and the route's captures (percent-decoded); may throw ApiError.
    using PlainHandler = std::function<PlainAnswer(const HttpRequest &, const QStringList &)>;
    // Like PlainHandler, with the body in a temporary file the handler may keep (keepBodyAs).
    using StreamHandler = std::function<PlainAnswer(HttpRequest &, const QStringList &)>;
    // The body limit of one request, known from its head (an upload path's kind).
    using BodyLimit = std::function<qint64(const HttpRequest &, const QStringList &)>;
    // Another refusal of a body from its head and declared length (its owner's storage is full),
    // or nothing.
    using BodyCheck = std::function<std::optional<HttpAnswer>(const HttpRequest &, const QStringList &, qint64)>;

    // Uploads on their way in are kept under `dataDir`. Without `upgrades` (the gateway) /ws
    // requests are answered 404.
    HttpFront(const QString &dataDir, const FrontSettings &settings, UpgradeTarget *upgrades = nullptr,
              QObject *parent = nullptr);
    ~HttpFront() override;

    // `pattern` is matched against the whole percent-encoded path; its groups become captures.
    // A route with its own body limit, the body held in memory.
    // With `check`, a body may be refused from its head for more than its size.
    void addPlainRoute(Method method, const QString &pattern, qsizetype maxBodyBytes, PlainHandler handler,
                       BodyCheck check = {});
    // A route whose body is written to a temporary file as it arrives (large uploads). With
    // `limitOf`, a body over the request's own limit is refused from its head too.
    void addStreamRoute(Method method, const QString &pattern, qint64 maxBodyBytes, StreamHandler handler,
                        BodyLimit limitOf = {}, BodyCheck check = {});
    // A plain route whose answer may come later: the event loop serves others meanwhile. The
    // future is finished on the event loop's thread and may end in an ApiError.
    void addLaterPlainRoute(Method method, const QString &pattern, qsizetype maxBodyBytes,
                            std::function<QFuture<PlainAnswer>(const HttpRequest &, const QStringList &)> handler);

    // Starts listening; returns the port, or 0 when the address cannot be bound.
    quint16 listen(const QHostAddress &address, quint16 port);

    // The body limit of JSON calls.
    static constexpr qsizetype kMaxBodyBytes = 256 * 1024;
    static constexpr qsizetype kMaxHeadBytes = 16 * 1024;

    // What the connections ask of the front.
    struct Route
    {
        Method method;
        QRegularExpression path;
        qint64 maxBodyBytes;
        bool streamed;
        StreamHandler run;
        // Set instead of `run` for a route whose answer may come later.
        std::function<QFuture<HttpAnswer>(HttpRequest &, const QStringList &)> later;
        BodyLimit limitOf;
        BodyCheck check;
    };
    struct Found
    {
        const Route *route = nullptr;
        QStringList captures;
        QByteArray allow;  // the path's methods when the path is known but the method is not
    };
    Found find(Method method, const QString &path) const;
    // Runs the route's handler; failures become Nakama's error answers. A later route's answer
    // is a future finished on the event loop's thread, a ready one when it is known at once.
    QFuture<PlainAnswer> run(const Found &found, HttpRequest &request) const;
    // The most body bytes the found route takes for this request.
    qint64 bodyLimit(const Found &found, const HttpRequest &request) const;
    // The route's refusal of a body of `length` within that limit, or nothing.
    std::optional<PlainAnswer> refuseBody(const Found &found, const HttpRequest &request, qint64 length) const;
    // Why this /ws request may not be upgraded, or nothing.
    std::optional<PlainAnswer> refuseUpgrade(const RequestHead &head) const;
    // `early`: what the client sent after the handshake before it was answered.
    void handOver(QTcpSocket *socket, const QHostAddress &peer, const QByteArray &early);
    const FrontSettings &settings() const { return m_settings; }
    // Request bodies read into memory.
    BodyBudget &bodyBudget() { return m_bodies; }
    const QString &uploadDir() const { return m_uploadDir; }

private:
    void incoming(qintptr descriptor);
    void takeUpgraded();
    void deliverEarlyBytes(QTcpSocket *socket);
    void add(Method method, const QString &pattern, qint64 maxBodyBytes, bool streamed, StreamHandler run);
    void logRefusals();

    UpgradeTarget *m_upgrades = nullptr;
    FrontSettings m_settings;
    QString m_uploadDir;
    BodyBudget m_bodies;
    QList<Route> m_routes;
    ConnectionGate m_gate;
    std::unique_ptr<QTcpServer> m_listener;
    QWebSocketServer m_sockets;
    QTimer m_refusalLog;
};

} // namespace quillo::server

/*
 * Accepts TCP connections on one port, turns away those over the limits, and serves the rest from
 * a table of routes or upgrades them to WebSocket. A descriptor goes from the Listener to
 * incoming(), where the gate admits it or a prepared refusal is sent; an admitted one becomes a
 * socket with an HttpConnection, which is given this front. An upgrade goes through
 * refuseUpgrade() and handOver() to the QWebSocketServer, whose signal leads to takeUpgraded() and
 * the target. Routes must be added before requests are served, because find() returns pointers
 * into the list.
 */
#include "http/HttpFront.h"

#include "core/ApiError.h"
#include "http/HttpConnection.h"
#include "http/UpgradeTarget.h"

#include <QDir>
#include <QLoggingCategory>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <exception>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcHttp, "quillo.server.http")

namespace quillo::server {
namespace {

// Hands accepted descriptors to the front before any socket object exists, so that a refused
// connection costs a write and a close.
class Listener : public QTcpServer
{
public:
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr descriptor) override { onIncoming(descriptor); }
};

// Builds the whole response as bytes, status line to body, so that it can be written to a bare
// descriptor.
QByteArray cannedRefusal(int status, int code, const char *message)
{
    const QByteArray body = HttpAnswer::error(status, code, QString::fromLatin1(message)).body;
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
           + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

QHostAddress peerOf(qintptr descriptor)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    // A client that is already gone may have no peer address; the null address then stands for it
    // in the gate.
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address));
}

// Raises the descriptor limit as far as allowed and returns how many connections it leaves room
// for (some descriptors stay for the database, files being served and uploads).
int connectionRoom()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::numeric_limits<int>::max();
    // The soft limit may be raised to the hard one without privileges. It is read again afterwards
    // because setrlimit may fail, and the room must follow the limit really in force.
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    // A limit of 1024 gives (1024 - 128) / 3 = 298 connections. Limits below 256 count as 256 and
    // give 42, which also keeps the unsigned subtraction from wrapping.
    if (limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<int>::max();
    // Each HTTP connection may hold a socket, an upload file and a file being sent.
    return int(std::max<rlim_t>(limit.rlim_cur, 256) - 128) / 3;
}

// Calls back when its parent is deleted; a child cannot be disconnected the way signals can.
class EndMark : public QObject
{
public:
    EndMark(QObject *parent, std::function<void()> onEnd) : QObject(parent), m_onEnd(std::move(onEnd)) {}
    // Runs while the parent's QObject part is being destroyed, so the callback must not use the
    // parent as the socket it was.
    ~EndMark() override { m_onEnd(); }

private:
    std::function<void()> m_onEnd;
};

QStringList capturesOf(const QRegularExpressionMatch &match)
{
    QStringList captures;
    // Group 0 is the whole match, so captures start at 1. Optional groups at the end that took no
    // part are missing from the list. Decoding after the match keeps "a%2Fb" one path segment that
    // reaches the handler as "a/b".
    for (int i = 1; i <= match.lastCapturedIndex(); ++i)
        captures << QUrl::fromPercentEncoding(match.captured(i).toUtf8());
    return captures;
}

// The answer to the failure being handled: Nakama's error answer.
HttpAnswer failureAnswer()
{
    // Rethrows the current exception to sort it by type, so this may only be called inside a catch
    // block; elsewhere the bare throw would end the process.
    try {
        throw;
    } catch (const ApiError &e) {
        return HttpAnswer::error(e.httpStatus(), e.code, e.message);
    } catch (const std::exception &e) {
        // The text goes to the log only; the client gets the general 500 below.
        qCCritical(lcHttp).noquote() << "unexpected failure:" << e.what();
    } catch (...) {
        qCCritical(lcHttp).noquote() << "unexpected failure";
    }
    return HttpAnswer::error(500, grpc::Internal, QStringLiteral("Internal server error."));
}

bool isWebSocketKey(const QByteArray &key)
{
    // Without the abort option, characters outside the alphabet would be skipped and a malformed
    // key could pass. A valid key is 24 characters, "==" included, and decodes to 16 bytes.
    const auto decoded = QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == 16;
}

} // namespace

HttpFront::HttpFront(const QString &dataDir, const FrontSettings &settings, UpgradeTarget *upgrades, QObject *parent)
    : QObject(parent)
    , m_upgrades(upgrades)
    , m_settings(settings)
    , m_uploadDir(QDir(dataDir).filePath(QStringLiteral("uploading")))
    , m_bodies(settings.maxBodyMemoryBytes, settings.maxBodyMemoryPerAddressBytes)
    , m_gate(settings.maxConnectionsPerAddress, settings.maxConnections, settings.maxSocketsPerAddress)
    , m_sockets(QStringLiteral("quillo-server"), QWebSocketServer::NonSecureMode)
{
    // Uploads cut off by a crash are never finished: start with an empty folder.
    QDir uploads(m_uploadDir);
    // No other running front may share this data folder: its uploads in progress would be deleted
    // here.
    if (uploads.exists())
        uploads.removeRecursively();
    QDir().mkpath(m_uploadDir);

    m_sockets.setHandshakeTimeout(std::chrono::milliseconds(settings.headTimeoutMs));
    connect(&m_sockets, &QWebSocketServer::newConnection, this, &HttpFront::takeUpgraded);
    // However many connections are refused, this logs at most one line per 10 seconds, and none
    // when the summary is empty.
    m_refusalLog.setInterval(10 * 1000);
    connect(&m_refusalLog, &QTimer::timeout, this, [this] {
        const QString summary = m_gate.takeSummary();
        if (!summary.isEmpty())
            qCInfo(lcHttp).noquote() << "connections:" << summary;
    });
    m_refusalLog.start();
}

// Members die in reverse order of declaration, so m_sockets goes before m_gate. TCP sockets still
// owned by m_sockets run their EndMark then, and that calls into the gate.
HttpFront::~HttpFront() = default;

void HttpFront::add(Method method, const QString &pattern, qint64 maxBodyBytes, bool streamed, StreamHandler run)
{
    // Anchoring makes the pattern cover the whole path: "/a" does not match "/a/b". The limit and
    // check callbacks start empty, and the public methods set them through m_routes.last().
    m_routes.append({method, QRegularExpression(QRegularExpression::anchoredPattern(pattern)), maxBodyBytes, streamed,
                     std::move(run), {}});
}

void HttpFront::addPlainRoute(Method method, const QString &pattern, qsizetype maxBodyBytes, PlainHandler handler,
                              BodyCheck check)
{
    // Wrapped as a StreamHandler so that run() treats both kinds alike; the plain handler still
    // sees the request as const and cannot move its body.
    add(method, pattern, maxBodyBytes, false,
        [handler = std::move(handler)](HttpRequest &request, const QStringList &captures) {
            return handler(request, captures);
        });
    m_routes.last().check = std::move(check);
}

void HttpFront::addStreamRoute(Method method, const QString &pattern, qint64 maxBodyBytes, StreamHandler handler,
                               BodyLimit limitOf, BodyCheck check)
{
    add(method, pattern, maxBodyBytes, true, std::move(handler));
    m_routes.last().limitOf = std::move(limitOf);
    m_routes.last().check = std::move(check);
}

void HttpFront::addLaterPlainRoute(Method method, const QString &pattern, qsizetype maxBodyBytes,
                                   std::function<QFuture<PlainAnswer>(const HttpRequest &, const QStringList &)> handler)
{
    Route route{method, QRegularExpression(QRegularExpression::anchoredPattern(pattern)), maxBodyBytes, false, {}, {}};
    // `run` stays empty on such a route; HttpFront::run() looks at `later` first.
    route.later = [handler = std::move(handler)](HttpRequest &request, const QStringList &captures) {
        // The continuation takes the future itself, not its value: one taking the value would be
        // skipped on failure, and the exception would travel on instead of becoming an answer in
        // the catch below.
        return handler(request, captures).then([](QFuture<HttpAnswer> done) {
            try {
                return done.result();
            } catch (...) {
                return failureAnswer();
            }
        });
    };
    m_routes.append(std::move(route));
}

HttpFront::Found HttpFront::find(Method method, const QString &path) const
{
    Found found;
    QList<QByteArray> allowed;
    // Routes are tried in the order they were added and the first match wins, so a specific
    // pattern must come before a general one.
    for (const Route &r : m_routes) {
        const QRegularExpressionMatch match = r.path.match(path);
        if (!match.hasMatch())
            continue;
        // HEAD is GET without the body.
        if (r.method == method || (method == Method::Head && r.method == Method::Get)) {
            found.route = &r;
            found.captures = capturesOf(match);
            return found;
        }
        // Collected for a path that matches under other methods only. With a GET and a POST route,
        // a DELETE ends with "GET, HEAD, POST"; an unknown path leaves the text empty.
        if (!allowed.contains(methodName(r.method)))
            allowed << methodName(r.method);
        if (r.method == Method::Get && !allowed.contains("HEAD"))
            allowed << "HEAD";
    }
    found.allow = allowed.join(", ");
    return found;
}

QFuture<HttpAnswer> HttpFront::run(const Found &found, HttpRequest &request) const
{
    // `found.route` must be set. The try also covers a later handler that throws before it returns
    // a future.
    try {
        if (found.route->later)
            return found.route->later(request, found.captures);
        return QtFuture::makeReadyFuture(found.route->run(request, found.captures));
    } catch (...) {
        return QtFuture::makeReadyFuture(failureAnswer());
    }
}

qint64 HttpFront::bodyLimit(const Found &found, const HttpRequest &request) const
{
    if (!found.route->limitOf)
        return found.route->maxBodyBytes;
    try {
        // The request's own limit can only lower the route's: with a route limit of 10 MB, 2 MB
        // gives 2 MB and 50 MB gives 10 MB.
        return std::min(found.route->maxBodyBytes, found.route->limitOf(request, found.captures));
    } catch (...) {
        // The handler decides once the body is in.
        return found.route->maxBodyBytes;
    }
}

std::optional<HttpAnswer> HttpFront::refuseBody(const Found &found, const HttpRequest &request, qint64 length) const
{
    if (!found.route->check)
        return std::nullopt;
    try {
        return found.route->check(request, found.captures, length);
    } catch (...) {
        // The handler decides once the body is in.
        return std::nullopt;
    }
}

std::optional<HttpAnswer> HttpFront::refuseUpgrade(const RequestHead &head) const
{
    if (head.value("upgrade").compare("websocket", Qt::CaseInsensitive) != 0 || !head.hasToken("connection", "upgrade")
        || !isWebSocketKey(head.value("sec-websocket-key")))
        return HttpAnswer::error(400, grpc::InvalidArgument, QStringLiteral("WebSocket upgrade required."));
    // 426 names the version the server speaks, so a client can try again with it.
    if (head.value("sec-websocket-version") != "13") {
        HttpAnswer out = HttpAnswer::error(426, grpc::InvalidArgument, QStringLiteral("WebSocket version 13 required."));
        out.headers.append(std::pair<QByteArray, QByteArray>("Sec-WebSocket-Version", "13"));
        return out;
    }
    // Tested after the handshake, so a malformed upgrade gets 400 even without a target. Passing
    // this point means m_upgrades is set, which takeUpgraded() relies on.
    if (!m_upgrades)
        return HttpAnswer::error(404, grpc::NotFound, QStringLiteral("Not Found"));
    if (const auto problem = m_upgrades->checkUpgrade(QUrlQuery(QString::fromLatin1(head.query))))
        return HttpAnswer::error(problem->httpStatus(), problem->code, problem->message);
    return std::nullopt;
}

namespace {

// Name of the dynamic property that carries the early bytes on the socket from handOver() to
// deliverEarlyBytes(), as no QWebSocket exists in between.
constexpr char kEarlyBytes[] = "quillo.earlyBytes";

} // namespace

void HttpFront::handOver(QTcpSocket *socket, const QHostAddress &peer, const QByteArray &early)
{
    socket->setProperty(kEarlyBytes, early);
    // The realtime socket keeps its place in the counts for as long as its TCP socket lives.
    // (The socket may outlive the front at shutdown.)
    new EndMark(socket, [front = QPointer<HttpFront>(this), peer] {
        // The address was copied into the callback because the socket can no longer be asked for
        // it at this point.
        if (front)
            front->m_gate.closeUpgraded(peer);
    });
    // Must come before handleConnection(): takeUpgraded() looks for the TCP socket among the
    // direct children of m_sockets.
    socket->setParent(&m_sockets);
    m_sockets.handleConnection(socket);
}

void HttpFront::takeUpgraded()
{
    while (m_sockets.hasPendingConnections()) {
        QWebSocket *webSocket = m_sockets.nextPendingConnection();
        // QWebSocket neither owns nor deletes the TCP socket it runs on: make it its child.
        const auto waiting = m_sockets.findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
        QTcpSocket *own = nullptr;
        // Address and port together tell one client connection from another, so they pair the
        // QWebSocket with its TCP socket.
        for (QTcpSocket *tcp : waiting)
            if (tcp->peerPort() == webSocket->peerPort() && tcp->peerAddress() == webSocket->peerAddress())
                own = tcp;
        // From here, deleting the QWebSocket deletes the TCP socket too, whose EndMark then gives
        // back the place in the gate.
        if (own)
            own->setParent(webSocket);
        // The target must be listening before the early bytes are delivered, or the frames in them
        // would be signalled to nobody.
        m_upgrades->accept(webSocket);
        if (own)
            deliverEarlyBytes(own);
    }
}

// Puts back what came right behind the handshake, now that someone listens for frames, and lets
// the kernel's later bytes follow.
void HttpFront::deliverEarlyBytes(QTcpSocket *socket)
{
    const QByteArray early = socket->property(kEarlyBytes).toByteArray();
    socket->setProperty(kEarlyBytes, QVariant());
    if (!socket->isOpen())
        return;
    // ungetChar() puts each byte in front of the buffer, so the loop runs backwards: for "abc" it
    // pushes c, b, a, and the reader gets "abc".
    for (qsizetype i = early.size() - 1; i >= 0; --i)
        socket->ungetChar(early[i]);
    // 0 means no limit on the read buffer.
    socket->setReadBufferSize(0);
    // Bytes put back raise no readyRead by themselves and would lie there until the client sent
    // more. The signal is sent from the event loop, after a second look in case they have been
    // read by then, and is dropped if the socket is deleted first.
    if (socket->bytesAvailable() > 0)
        QTimer::singleShot(0, socket, [socket] {
            if (socket->bytesAvailable() > 0)
                Q_EMIT socket->readyRead();
        });
}

quint16 HttpFront::listen(const QHostAddress &address, quint16 port)
{
    const int room = connectionRoom();
    // The room only ever lowers the gate's total: room for 298 cuts a total of 1000 to 298 and
    // leaves a total of 200 alone.
    if (room < m_gate.total()) {
        qCWarning(lcHttp).noquote() << "the descriptor limit leaves room for" << room << "connections; using that limit";
        m_gate.setTotal(std::max(room, 16));
    }
    auto listener = std::make_unique<Listener>();
    // Set before listening, since incomingConnection() calls it without a test. The backlog size
    // too only counts when set before listen().
    listener->onIncoming = [this](qintptr descriptor) { incoming(descriptor); };
    listener->setListenBacklogSize(1024);
    connect(listener.get(), &QTcpServer::acceptError, this, [this] {
        // Out of descriptors: Qt stops accepting; try again shortly instead of never.
        m_gate.note(ConnectionGate::Event::AcceptFailed);
        // The listener is the timer's context, so destroying it within the 200 ms cancels the
        // call.
        QTimer::singleShot(200, m_listener.get(), [l = m_listener.get()] { l->resumeAccepting(); });
    });
    if (!listener->listen(address, port))
        return 0;
    m_listener = std::move(listener);
    // With `port` 0 the system picks a free port, so the real one is read back.
    return m_listener->serverPort();
}

void HttpFront::incoming(qintptr descriptor)
{
    // Both refusals are built once, on the first connection, and reused.
    static const QByteArray addressFull =
        cannedRefusal(429, grpc::ResourceExhausted, "Too many connections from this address.");
    static const QByteArray serverFull = cannedRefusal(503, grpc::Unavailable, "Too many connections.");
    const QHostAddress peer = peerOf(descriptor);
    const ConnectionGate::Verdict verdict = m_gate.admit(peer);
    if (verdict != ConnectionGate::Verdict::Open) {
        const bool perAddress = verdict == ConnectionGate::Verdict::AddressFull;
        m_gate.note(perAddress ? ConnectionGate::Event::AddressFull : ConnectionGate::Event::ServerFull);
        const QByteArray &text = perAddress ? addressFull : serverFull;
        // MSG_DONTWAIT keeps a slow client from blocking the event loop, and MSG_NOSIGNAL keeps
        // one that has gone from raising SIGPIPE. The result is ignored because the connection is
        // closed either way.
        [[maybe_unused]] auto sent = ::send(int(descriptor), text.constData(), size_t(text.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        ::close(int(descriptor));
        return;
    }
    auto *socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        // The gate had admitted this peer, so its place is given back.
        m_gate.close(peer);
        return;
    }
    new HttpConnection(socket, *this, m_gate);
}

} // namespace quillo::server

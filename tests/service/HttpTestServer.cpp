/*
 * Plays the server side of HTTP/1.1 on loopback, driven by the event loop of the thread it lives
 * in. Each accepted socket gets a heap-allocated Connection that _read() fills piece by piece;
 * once the body is complete, _respond() records the request, asks the handler registered for its
 * path and writes the answer now, later or not at all. A connection stays open after an answer and
 * can carry further requests. The Connection is freed by the peer's disconnect or by stop(),
 * whichever comes first.
 */
#include "HttpTestServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace quillo::test {

// Parse state of one socket, kept between readyRead signals because a request can arrive in
// pieces. `head` gathers bytes up to the blank line; from then on `inBody` is true and `remaining`
// counts the body bytes still due.
struct HttpTestServer::Connection {
    QTcpSocket *socket = nullptr;
    QByteArray head;
    bool inBody = false;
    qint64 remaining = 0;
    TestRequest request;
};

QString TestRequest::query(const QString &key) const
{
    const QUrl url(QString::fromLatin1(target));
    // FullyDecoded turns `%40` back into `@`. A missing key gives an empty string, the same as an
    // empty value.
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

HttpTestServer::HttpTestServer(QObject *parent)
    : QObject(parent)
{
    connect(&_server, &QTcpServer::newConnection, this, &HttpTestServer::_accept);
}

HttpTestServer::~HttpTestServer()
{
    stop();
}

void HttpTestServer::start()
{
    // The first call asks for port 0, so the system picks a free one. The port is then kept:
    // start() after stop() asks for the same one, and URLs handed out earlier still fit.
    if (!_server.isListening())
        _server.listen(QHostAddress::LocalHost, _port);
    _port = _server.serverPort();
}

void HttpTestServer::stop()
{
    _server.close();
    for (Connection *connection : std::as_const(_connections)) {
        // Signals are cut first: abort() emits disconnected, and the handler from _accept() would
        // then change the list under this loop and delete the Connection a second time.
        connection->socket->disconnect(this);
        connection->socket->abort();
        connection->socket->deleteLater();
        delete connection;
    }
    _connections.clear();
}

QString HttpTestServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_port);
}

QString HttpTestServer::deadUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

void HttpTestServer::route(const QByteArray &path, Handler handler)
{
    _routes.insert(path, std::move(handler));
}

void HttpTestServer::answer(const QByteArray &path, TestResponse response)
{
    route(path, [response](const TestRequest &) { return response; });
}

QList<TestRequest> HttpTestServer::requests(const QByteArray &path) const
{
    QList<TestRequest> found;
    for (const TestRequest &request : _requests)
        if (request.path == path)
            found.append(request);
    return found;
}

void HttpTestServer::_accept()
{
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        auto *connection = new Connection;
        connection->socket = socket;
        _connections.append(connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { _read(connection); });
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] {
            // `pending` is true from a complete request until its answer is written, so a client
            // that gives up waiting is counted and one that closes an idle connection is not.
            if (connection->socket->property("pending").toBool())
                ++_closedByPeer;
            _connections.removeOne(connection);
            connection->socket->deleteLater();
            delete connection;
        });
    }
}

void HttpTestServer::_read(Connection *connection)
{
    QTcpSocket *socket = connection->socket;
    while (socket->bytesAvailable() > 0) {
        if (!connection->inBody) {
            connection->head += socket->readAll();
            // Searched in everything gathered so far, so a blank line split across two reads is
            // still found.
            const int end = connection->head.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            QByteArray rest = connection->head.mid(end + 4);
            const QList<QByteArray> lines = connection->head.left(end).split('\n');
            connection->head.clear();
            TestRequest request;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            request.path = request.target.left(request.target.indexOf('?') < 0 ? request.target.size()
                                                                               : request.target.indexOf('?'));
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            connection->request = request;
            // Without the header this is 0, and the request is answered as soon as its head is
            // read.
            connection->remaining = request.header("content-length").toLongLong();
            connection->inBody = true;
            if (!rest.isEmpty()) {
                const QByteArray taken = rest.left(connection->remaining);
                connection->request.bodySize += taken.size();
                connection->remaining -= taken.size();
                if (connection->request.body.size() < _keepBody)
                    connection->request.body += taken.left(_keepBody - connection->request.body.size());
            }
        } else {
            char chunk[64 * 1024];
            const qint64 got = socket->read(chunk, qMin<qint64>(sizeof chunk, qMax<qint64>(connection->remaining, 1)));
            if (got <= 0)
                break;
            // The size counts every byte, the kept body stops at the limit: with a limit of 10, a
            // body of 25 bytes gives `bodySize` 25 and 10 bytes in `body`.
            connection->request.bodySize += got;
            connection->remaining -= got;
            if (connection->request.body.size() < _keepBody)
                connection->request.body += QByteArray(chunk, int(qMin<qint64>(got, _keepBody - connection->request.body.size())));
        }
        if (connection->inBody && connection->remaining <= 0) {
            connection->inBody = false;
            _respond(connection);
        }
    }
    if (connection->inBody && connection->remaining <= 0) {
        connection->inBody = false;
        _respond(connection);
    }
}

void HttpTestServer::_respond(Connection *connection)
{
    const TestRequest request = connection->request;
    // Recorded before the handler runs, so a handler can count the current request among those
    // received.
    _requests.append(request);
    const auto handler = _routes.value(request.path);
    const TestResponse response = handler ? handler(request) : TestResponse::json(404, R"({"code":5,"message":"not found"})");
    QPointer<QTcpSocket> socket = connection->socket;
    socket->setProperty("pending", true);
    if (response.never)
        return;
    // A delayed answer can outlive its connection, so the lambda holds a QPointer, which turns
    // null when the socket is deleted.
    auto send = [socket, response] {
        if (!socket)
            return;
        socket->setProperty("pending", false);
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Scripted\r\n";
        out += "Content-Type: " + response.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        out += "Connection: keep-alive\r\n\r\n";
        out += response.body;
        socket->write(out);
    };
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, socket, send);
    else
        send();
}

} // namespace quillo::test

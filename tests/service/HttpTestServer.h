#pragma once

// A small scriptable HTTP/1.1 server on 127.0.0.1 for the service tests: each path answers what
// the test says, late, or never. Request bodies are counted and kept only up to a limit, so that
// big uploads do not fill this process's memory.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

namespace quillo::test {

struct TestRequest {
    QByteArray method;
    QByteArray target; // path with query
    QByteArray path;   // path alone
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;   // at most keepBody bytes
    qint64 bodySize = 0;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QString query(const QString &key) const;
};

struct TestResponse {
    int status = 200;
    QByteArray body = "{}";
    QByteArray contentType = "application/json";
    int delayMs = 0;
    bool never = false; // keep the connection open and never answer

    static TestResponse json(int status, const QByteArray &body) { return {status, body}; }
    static TestResponse silence() { TestResponse r; r.never = true; return r; }
};

class HttpTestServer : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<TestResponse(const TestRequest &)>;

    explicit HttpTestServer(QObject *parent = nullptr);
    ~HttpTestServer() override;

    // Listens on a free loopback port.
    void start();
    void stop();
    QString baseUrl() const;
    quint16 port() const { return _port; }

    void route(const QByteArray &path, Handler handler);
    void answer(const QByteArray &path, TestResponse response);
    void setKeepBody(qint64 bytes) { _keepBody = bytes; }

    QList<TestRequest> requests(const QByteArray &path) const;
    int count(const QByteArray &path) const { return requests(path).size(); }
    int closedByPeer() const { return _closedByPeer; }
    void clearRequests() { _requests.clear(); }

    // A loopback URL on which nothing listens.
    static QString deadUrl();

private:
    struct Connection;
    void _accept();
    void _read(Connection *connection);
    void _respond(Connection *connection);

    QTcpServer _server;
    quint16 _port = 0;
    qint64 _keepBody = 1024 * 1024;
    QHash<QByteArray, Handler> _routes;
    QList<TestRequest> _requests;
    QList<Connection *> _connections;
    int _closedByPeer = 0;
};

} // namespace quillo::test

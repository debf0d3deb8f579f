#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpSocket>

#include <optional>
#include <utility>

namespace quillo::test {

// One raw TCP connection to the server under test, optionally from another loopback address
// (127.0.0.2 and up), for requests no well-behaved client library sends. Blocking calls, each
// with a generous time limit.
class RawHttp
{
public:
    struct Answer
    {
        int status = 0;
        QList<std::pair<QByteArray, QByteArray>> headers;  // names in lower case
        QByteArray body;
        QByteArray header(const QByteArray &name) const;
    };

    explicit RawHttp(quint16 port, const QHostAddress &from = QHostAddress::LocalHost, int timeoutMs = 5000);
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // Writes and waits until the bytes left (or the server closed).
    void send(const QByteArray &bytes);
    // The next answer, read whole by its Content-Length (an answer to HEAD has no body);
    // nothing when none came in time.
    std::optional<Answer> read(int timeoutMs = 5000, bool toHead = false);
    // Whether the server closed the connection within the time; what came before stays readable.
    bool waitClosed(int timeoutMs = 5000);
    // Received bytes not yet taken by read().
    QByteArray unread();
    QTcpSocket &socket() { return m_socket; }

private:
    bool fill(int timeoutMs);

    QTcpSocket m_socket;
    QByteArray m_in;
};

} // namespace quillo::test

#pragma once

#include "http/HttpFront.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

class QTcpSocket;
class QTemporaryFile;

namespace quillo::server {

// One client connection of the front: reads heads and bodies within their limits, answers in
// order (keep-alive and pipelining), streams stored files out as the client takes them, and
// closes or hands the socket over to the realtime server. Deletes itself once done.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, HttpFront &front, ConnectionGate &gate);
    ~HttpConnection() override;

private:
    // Waiting: the request is read and its answer is being worked out (a later route).
    enum class State { Idle, Head, Body, Waiting, Sending, Closing, Gone };

    void onReadyRead();
    void onBytesWritten();
    void onTimer();
    // Each returns true when it moved on to another state.
    bool readHead();
    bool readBody();
    void headComplete();
    void startBody(qint64 length);
    void dispatch();
    void answerWhenDone(const QFuture<HttpAnswer> &pending);
    void refuse(int status, int code, const QString &message, QList<std::pair<QByteArray, QByteArray>> headers = {},
                bool keepAlive = false);
    void answer(HttpAnswer answer, bool keepAlive);
    // Writes on while the client takes it; then idles, or closes when the answer said so.
    void sendMore();
    void upgrade();
    // Half-closes after the answer and drops what still arrives for a moment before closing.
    void closeSoon();
    void abortNow();
    void finish();
    void arm(qint64 ms);
    void releaseBody();
    void logLine(int status);

    QTcpSocket *m_socket;
    HttpFront &m_front;
    ConnectionGate &m_gate;
    QHostAddress m_peer;
    QString m_peerKey;
    State m_state = State::Head;
    QTimer m_timer;
    QElapsedTimer m_sinceProgress;
    bool m_finished = false;

    // The request being read.
    QByteArray m_headBytes;
    bool m_sawRequestLine = false;
    std::unique_ptr<HttpRequest> m_request;
    HttpFront::Found m_found;
    QByteArray m_body;
    std::unique_ptr<QTemporaryFile> m_bodyFile;
    qint64 m_remaining = 0;
    qint64 m_bodyRead = 0;
    QElapsedTimer m_sinceBody;
    qint64 m_heldBody = 0;  // counted against the front's memory budget until the request ends
    bool m_keepAlive = true;
    QElapsedTimer m_since;
    // The later answer being waited for; deleted with the connection, so an answer for a client
    // that has gone is dropped.
    std::unique_ptr<QFutureWatcher<HttpAnswer>> m_pending;

    // The answer being sent.
    QFile m_out;
    qint64 m_outRemaining = 0;
    bool m_closeAfterSend = false;
};

} // namespace quillo::server

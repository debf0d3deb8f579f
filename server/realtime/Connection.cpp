/*
 * Runs one WebSocket from its opening to its end. Incoming frames go through onFrame() and the
 * codec and leave as envelopeReceived(); outgoing messages are encoded and pass through
 * sendFrame(), which guards the queue size. A timer pings the peer and closes the socket after a
 * long silence. m_closing is shared by all these paths: once set, nothing more is sent or handed
 * on.
 */
#include "realtime/Connection.h"

#include "core/Ids.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSocket, "quillo.server.socket")

namespace quillo::server {
namespace {

constexpr int kPingPeriodMs = 15000;
// A socket that has not answered for this long is gone (a lost network, a frozen peer).
constexpr int kAnswerWaitMs = 25000 + kPingPeriodMs;

} // namespace

Connection::Connection(QWebSocket *socket, codec::Format format, QString userId, QString username,
                       qint64 maxQueueBytes, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_format(format)
    , m_sessionId(ids::newUuid())
    , m_userId(std::move(userId))
    , m_username(std::move(username))
    , m_address(socket->peerAddress().toString())
    , m_maxQueueBytes(maxQueueBytes)
{
    // The connection takes ownership of the socket, which is deleted with it.
    socket->setParent(this);
    m_sinceAnswer.start();
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &f) { onFrame(f, true); });
    connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &f) { onFrame(f.toUtf8(), false); });
    connect(socket, &QWebSocket::pong, this, [this] { m_sinceAnswer.restart(); });
    // Reached whichever side ended the connection, so closed() is the one signal that the owner
    // needs for clean-up.
    connect(socket, &QWebSocket::disconnected, this, [this] {
        m_pingTimer.stop();
        emit closed();
    });
    m_pingTimer.setInterval(kPingPeriodMs);
    connect(&m_pingTimer, &QTimer::timeout, this, &Connection::onPingTick);
    m_pingTimer.start();
}

Connection::~Connection() = default;

// Checked only at each tick, so the limit of 40000 ms takes effect later: a peer silent from the
// start passes at 15 and 30 seconds and is closed at about 45.
void Connection::onPingTick()
{
    if (!m_socket)
        return;
    if (m_sinceAnswer.elapsed() > kAnswerWaitMs) {
        close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("ping timeout"));
        return;
    }
    m_socket->ping();
}

void Connection::onFrame(const QByteArray &frame, bool binary)
{
    // Any frame proves that the peer is alive, not only a pong, even one that is then refused.
    m_sinceAnswer.restart();
    if (m_closing)
        return;
    const bool expectBinary = m_format == codec::Format::Protobuf;
    if (binary != expectBinary) {
        // The error has to go out before close(), which sets m_closing and makes sendFrame() drop
        // whatever follows.
        sendError({}, nakama::realtime::Error::UNRECOGNIZED_PAYLOAD,
                  QStringLiteral("Unexpected WebSocket message type."));
        close(QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("unexpected message type"));
        return;
    }
    nakama::realtime::Envelope envelope;
    switch (codec::decode(frame, m_format, envelope)) {
    case codec::DecodeResult::Malformed:
        // A peer that sends undecodable frames is incompatible or misbehaving; Nakama drops it too.
        sendError({}, nakama::realtime::Error::UNRECOGNIZED_PAYLOAD, QStringLiteral("Could not decode message."));
        close(QWebSocketProtocol::CloseCodeWrongDatatype, QStringLiteral("malformed message"));
        return;
    case codec::DecodeResult::Unrecognized:
        // The socket stays open here. The cid from the request lets the client match the error to
        // it.
        sendError(envelope.cid(), nakama::realtime::Error::UNRECOGNIZED_PAYLOAD, QStringLiteral("Unrecognized message."));
        return;
    case codec::DecodeResult::Ok:
        emit envelopeReceived(envelope);
        return;
    }
}

void Connection::send(const nakama::realtime::Envelope &envelope) { sendFrame(codec::encode(envelope, m_format)); }

void Connection::sendFrame(const QByteArray &frame)
{
    if (!m_socket || m_closing)
        return;
    // Counts the new frame too: with a limit of 1000000 and 990000 bytes waiting, a frame of 10000
    // still goes out and one of 10001 drops the socket.
    if (m_socket->bytesToWrite() + frame.size() > m_maxQueueBytes) {
        // A close frame would only join the queue: drop the connection and what waits for it,
        // from the event loop, since the hub may be sending to several sockets right now.
        qCInfo(lcSocket).noquote() << "socket dropped: it does not take what is sent, session" << m_sessionId;
        // Set at once, though abort() runs later, so that sends made in between do nothing.
        m_closing = true;
        QMetaObject::invokeMethod(m_socket.data(), &QWebSocket::abort, Qt::QueuedConnection);
        return;
    }
    if (m_format == codec::Format::Protobuf)
        m_socket->sendBinaryMessage(frame);
    else
        m_socket->sendTextMessage(QString::fromUtf8(frame));
}

void Connection::sendError(const std::string &cid, int code, const QString &message)
{
    nakama::realtime::Envelope e;
    e.set_cid(cid);
    e.mutable_error()->set_code(code);
    e.mutable_error()->set_message(message.toStdString());
    send(e);
}

// A second call does nothing, so the first code and reason stand.
void Connection::close(QWebSocketProtocol::CloseCode code, const QString &reason)
{
    if (!m_socket || m_closing)
        return;
    m_closing = true;
    m_socket->close(code, reason);
}

} // namespace quillo::server

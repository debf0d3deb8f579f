#pragma once

#include "realtime/Codec.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWebSocket>

#include <optional>

namespace quillo::server {

// One realtime socket of a signed-in user: framing, pings and the state the hub tracks for it.
class Connection : public QObject
{
    Q_OBJECT
public:
    // A socket that lets more than `maxQueueBytes` wait to be sent (it does not read) is dropped.
    Connection(QWebSocket *socket, codec::Format format, QString userId, QString username, qint64 maxQueueBytes,
               QObject *parent = nullptr);
    ~Connection() override;

    const QString &sessionId() const { return m_sessionId; }
    const QString &userId() const { return m_userId; }
    const QString &username() const { return m_username; }
    // The client's address, as the socket was opened from.
    const QString &address() const { return m_address; }
    codec::Format format() const { return m_format; }

    void send(const nakama::realtime::Envelope &envelope);
    // Sends an already encoded frame in this socket's format.
    void sendFrame(const QByteArray &frame);
    void sendError(const std::string &cid, int code, const QString &message);
    void close(QWebSocketProtocol::CloseCode code, const QString &reason);

    // Presence status while the user appears online on this socket.
    std::optional<QString> status;
    // Channels joined on this socket, with whether their messages are stored.
    QHash<QString, bool> channels;
    QSet<QString> following;

signals:
    void envelopeReceived(const nakama::realtime::Envelope &envelope);
    void closed();

private:
    void onFrame(const QByteArray &frame, bool binary);
    void onPingTick();

    QPointer<QWebSocket> m_socket;
    codec::Format m_format;
    QString m_sessionId;
    QString m_userId;
    QString m_username;
    QString m_address;
    qint64 m_maxQueueBytes;
    QTimer m_pingTimer;
    QElapsedTimer m_sinceAnswer;
    bool m_closing = false;
};

} // namespace quillo::server

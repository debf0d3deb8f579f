#pragma once

#include "WireTypes.h"

#include "nakama/realtime.pb.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebSocket>

#include <QCoroTask>

#include <exception>
#include <memory>

namespace quillo::service {

// The service answered a realtime request with an error envelope.
class RealtimeError : public std::exception {
public:
    RealtimeError(int code, QString message);
    int code() const { return _code; }
    const QString &message() const { return _message; }
    const char *what() const noexcept override { return _utf8.c_str(); }

private:
    int _code;
    QString _message;
    std::string _utf8;
};

// One realtime connection: binary protobuf envelopes over a WebSocket, requests matched to their
// answers by correlation id. A closed socket is never opened again; the connection makes a new one.
class RealtimeSocket : public QObject {
    Q_OBJECT

public:
    RealtimeSocket(QString identity, QObject *parent = nullptr);
    ~RealtimeSocket() override;

    const QString &identity() const { return _identity; }
    bool isOpen() const;

    // Starts the handshake without waiting for it; its failure shows as `failed`.
    void open(const QString &url, const QString &token);
    // Sends a request and waits for its answer. A time-out ends with TransportError (Timeout)
    // and forgets the request; an error answer ends with RealtimeError; a socket that closes
    // meanwhile ends it with TransportError (Connection).
    QCoro::Task<nakama::realtime::Envelope> request(nakama::realtime::Envelope envelope, int timeoutMs);
    // Closes the socket and waits (briefly) until it is closed.
    QCoro::Task<> close();

signals:
    void closed();
    void failed(QString error);
    void channelMessage(const quillo::service::WireMessage &message);
    void notification(const quillo::service::WireNotification &notification);
    void presence(const QList<quillo::service::WirePresence> &joins,
                  const QList<quillo::service::WirePresence> &leaves);

private:
    struct Pending;
    void _onBinary(const QByteArray &frame);
    void _failPending(const QString &why);

    QString _identity;
    QWebSocket _socket;
    QHash<QString, std::shared_ptr<Pending>> _pending;
    quint64 _nextCid = 1;
    bool _closedEmitted = false;
};

} // namespace quillo::service

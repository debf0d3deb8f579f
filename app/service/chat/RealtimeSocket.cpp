/*
 * Exchanges protobuf envelopes over a WebSocket and lets a coroutine wait for the answer to its
 * request. request() files a Pending under a new correlation id and suspends; an answer with that
 * id, the time-out or the loss of the socket settles it. Each of these takes the entry out of
 * _pending before settling it, so a request ends once. Envelopes without an id are pushes and
 * leave as signals.
 */
#include "RealtimeSocket.h"

#include "diagnostics/Failures.h"

#include <QTimeZone>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <coroutine>
#include <optional>

namespace quillo::service {

using diagnostics::TransportError;
namespace rt = nakama::realtime;

namespace {

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

QDateTime timeOf(const google::protobuf::Timestamp &stamp)
{
    // Cut to whole milliseconds: 5 seconds and 250999999 nanos give 5250.
    return QDateTime::fromMSecsSinceEpoch(stamp.seconds() * 1000 + stamp.nanos() / 1000000, Qt::UTC);
}

} // namespace

WireMessage WireMessage::fromProto(const nakama::api::ChannelMessage &message)
{
    WireMessage wire;
    wire.channelId = text(message.channel_id());
    wire.messageId = text(message.message_id());
    wire.senderId = text(message.sender_id());
    wire.username = text(message.username());
    wire.content = text(message.content());
    wire.createTime = timeOf(message.create_time());
    return wire;
}

std::optional<WireMessage> WireMessage::fromJson(const QJsonObject &message)
{
    WireMessage wire;
    wire.messageId = message.value(QStringLiteral("message_id")).toString();
    // The id is the one required field; the other text fields turn empty when missing.
    if (wire.messageId.isEmpty())
        return std::nullopt;
    wire.channelId = message.value(QStringLiteral("channel_id")).toString();
    wire.senderId = message.value(QStringLiteral("sender_id")).toString();
    wire.username = message.value(QStringLiteral("username")).toString();
    wire.content = message.value(QStringLiteral("content")).toString();
    wire.createTime = QDateTime::fromString(message.value(QStringLiteral("create_time")).toString(), Qt::ISODateWithMs);
    if (!wire.createTime.isValid())
        wire.createTime = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    return wire;
}

WireNotification WireNotification::fromProto(const nakama::api::Notification &notification)
{
    return {notification.code(), text(notification.subject())};
}

// _message is declared before _utf8, so it is already set when the text is built from it; the
// parameter has been moved from by then. _utf8 is a member because what() hands out a pointer into
// it.
RealtimeError::RealtimeError(int code, QString message)
    : _code(code)
    , _message(std::move(message))
    , _utf8(QStringLiteral("realtime error %1: %2").arg(code).arg(_message).toStdString())
{
}

// One request waiting for its answer.
struct RealtimeSocket::Pending {
    std::optional<rt::Envelope> answer;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    QTimer timer;
    bool settled = false;

    // May run before anyone awaits: waiter is then null, and await_ready() sees settled and does
    // not suspend. Taking the handle out of waiter keeps the coroutine from being resumed twice.
    void settle()
    {
        settled = true;
        timer.stop();
        if (auto handle = std::exchange(waiter, {}))
            // Resumed from the event loop, never from inside the socket's own signal.
            QTimer::singleShot(0, [handle] { handle.resume(); });
    }

    struct Awaiter {
        Pending &pending;
        bool await_ready() const noexcept { return pending.settled; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { pending.waiter = handle; }
        void await_resume() const noexcept {}
    };
};

RealtimeSocket::RealtimeSocket(QString identity, QObject *parent)
    : QObject(parent)
    , _identity(std::move(identity))
{
    connect(&_socket, &QWebSocket::binaryMessageReceived, this, &RealtimeSocket::_onBinary);
    connect(&_socket, &QWebSocket::disconnected, this, [this] {
        // Waiting requests are failed before closed() goes out; the flag holds closed() to one
        // emission.
        _failPending(QStringLiteral("socket closed"));
        if (!std::exchange(_closedEmitted, true))
            emit closed();
    });
    connect(&_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this](QAbstractSocket::SocketError) {
        const QString why = _socket.errorString();
        _failPending(why);
        emit failed(why);
    });
}

RealtimeSocket::~RealtimeSocket()
{
    // Cut off first, so that abort() cannot reach the constructor's handlers and emit closed()
    // from a half-destroyed object.
    _socket.disconnect(this);
    // Stops the timers, whose handlers hold this object's address, and lets the waiting coroutines
    // end with an error.
    _failPending(QStringLiteral("socket destroyed"));
    _socket.abort();
}

bool RealtimeSocket::isOpen() const
{
    return _socket.state() == QAbstractSocket::ConnectedState;
}

void RealtimeSocket::open(const QString &url, const QString &token)
{
    QUrl target(url);
    QUrlQuery query;
    // Encoded beforehand because QUrlQuery leaves a plus sign as it is, which servers commonly
    // read as a space: a+b goes out as a%2Bb.
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("protobuf"));
    target.setQuery(query);
    _socket.open(target);
}

QCoro::Task<rt::Envelope> RealtimeSocket::request(rt::Envelope envelope, int timeoutMs)
{
    // Ids count up from 1 and are not reused, so a late answer cannot match a newer request. They
    // are never empty, since an empty id marks a push.
    const QString cid = QString::number(_nextCid++);
    envelope.set_cid(cid.toStdString());
    auto pending = std::make_shared<Pending>();
    _pending.insert(cid, pending);
    pending->timer.setSingleShot(true);
    // A raw pointer, because a shared one held by the timer's own connection would keep Pending
    // alive in a cycle. The suspended coroutine still owns the entry after it has left the table.
    QObject::connect(&pending->timer, &QTimer::timeout, &pending->timer, [this, cid, raw = pending.get()] {
        _pending.remove(cid);
        raw->error = std::make_exception_ptr(
            TransportError(TransportError::Kind::Timeout, QStringLiteral("no realtime answer")));
        raw->settle();
    });
    pending->timer.start(timeoutMs);

    if (_socket.state() != QAbstractSocket::ConnectedState && _socket.state() != QAbstractSocket::ConnectingState) {
        _pending.remove(cid);
        pending->error = std::make_exception_ptr(
            TransportError(TransportError::Kind::Connection, QStringLiteral("socket not open")));
        pending->settle();
    } else if (_socket.state() == QAbstractSocket::ConnectedState) {
        const std::string frame = envelope.SerializeAsString();
        _socket.sendBinaryMessage(QByteArray(frame.data(), qsizetype(frame.size())));
    } else {
        // Sent as soon as the handshake completes; until then the time-out runs.
        const std::string frame = envelope.SerializeAsString();
        QByteArray bytes(frame.data(), qsizetype(frame.size()));
        // Shared so that the lambda can cut its own connection, which is known only after
        // connect() returns.
        auto held = std::make_shared<QMetaObject::Connection>();
        *held = connect(&_socket, &QWebSocket::connected, this, [this, bytes, held] {
            QObject::disconnect(*held);
            _socket.sendBinaryMessage(bytes);
        });
    }

    Pending::Awaiter awaiter{*pending};
    co_await awaiter;
    // From here on only locals are used: the destructor also settles requests, and the coroutine
    // then resumes after the socket object is gone.
    if (pending->error)
        std::rethrow_exception(pending->error);
    rt::Envelope answer = std::move(*pending->answer);
    if (answer.has_error())
        throw RealtimeError(answer.error().code(), text(answer.error().message()));
    co_return answer;
}

QCoro::Task<> RealtimeSocket::close()
{
    if (_socket.state() == QAbstractSocket::UnconnectedState)
        co_return;
    QPointer<RealtimeSocket> self(this);
    QTimer limit;
    limit.setSingleShot(true);
    auto done = std::make_shared<bool>(false);
    auto waiter = std::make_shared<std::coroutine_handle<>>();
    // Runs on disconnected or after 2 seconds, whichever comes first; done makes the second call
    // do nothing. The state is shared because each connection holds a copy of this lambda.
    auto finish = [done, waiter] {
        if (std::exchange(*done, true))
            return;
        if (auto handle = std::exchange(*waiter, {}))
            QTimer::singleShot(0, [handle] { handle.resume(); });
    };
    // limit is the context object, so both connections end with this coroutine's frame.
    connect(&_socket, &QWebSocket::disconnected, &limit, finish);
    connect(&limit, &QTimer::timeout, &limit, finish);
    limit.start(2000);
    _socket.close();
    struct Awaiter {
        std::shared_ptr<bool> done;
        std::shared_ptr<std::coroutine_handle<>> waiter;
        bool await_ready() const noexcept { return *done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { *waiter = handle; }
        void await_resume() const noexcept {}
    };
    Awaiter awaiter{done, waiter}; // named: GCC 12 destroys co_await temporaries twice
    co_await awaiter;
    // self is checked first because the object may have been deleted during the wait; a socket
    // still not closed by then is cut off.
    if (self && _socket.state() != QAbstractSocket::UnconnectedState)
        _socket.abort();
}

void RealtimeSocket::_onBinary(const QByteArray &frame)
{
    rt::Envelope envelope;
    if (!envelope.ParseFromArray(frame.constData(), int(frame.size())))
        return; // not an envelope: nothing to match it with
    const QString cid = text(envelope.cid());
    if (!cid.isEmpty()) {
        // take() gives null for a request that already timed out, and the late answer is dropped.
        if (auto pending = _pending.take(cid)) {
            pending->answer = std::move(envelope);
            pending->settle();
        }
        return;
    }
    switch (envelope.message_case()) {
    case rt::Envelope::kChannelMessage:
        emit channelMessage(WireMessage::fromProto(envelope.channel_message()));
        break;
    case rt::Envelope::kNotifications:
        for (const auto &item : envelope.notifications().notifications())
            emit notification(WireNotification::fromProto(item));
        break;
    case rt::Envelope::kStatusPresenceEvent: {
        QList<WirePresence> joins, leaves;
        for (const auto &p : envelope.status_presence_event().joins())
            joins.append({text(p.user_id()), text(p.session_id())});
        for (const auto &p : envelope.status_presence_event().leaves())
            leaves.append({text(p.user_id()), text(p.session_id())});
        emit presence(joins, leaves);
        break;
    }
    default:
        break;
    }
}

void RealtimeSocket::_failPending(const QString &why)
{
    // The table is emptied before settling, so no later answer can find these entries.
    const auto pending = std::exchange(_pending, {});
    for (const auto &item : pending) {
        item->error = std::make_exception_ptr(TransportError(TransportError::Kind::Connection, why));
        item->settle();
    }
}

} // namespace quillo::service

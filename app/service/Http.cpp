/*
 * Runs one HTTP exchange as a coroutine and turns its outcome into an HttpAnswer or a
 * TransportError. httpSend starts the request and attaches a Watchdog, which aborts the reply when
 * a timer or the size limit runs out. The abort finishes the reply like any other end, so httpSend
 * reads the watchdog's flags first to learn the real cause, then Qt's error code and status, and
 * only then the body.
 */
#include "Http.h"

#include "diagnostics/Failures.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <QCoroNetworkReply>

#include <memory>

namespace quillo::service {

using diagnostics::TransportError;

namespace {

TransportError::Kind kindOf(QNetworkReply::NetworkError error)
{
    using E = QNetworkReply::NetworkError;
    using K = TransportError::Kind;
    switch (error) {
    case E::TimeoutError: return K::Timeout;
    case E::ConnectionRefusedError: return K::ConnectionRefused;
    case E::HostNotFoundError: return K::HostNotFound;
    case E::SslHandshakeFailedError: return K::Tls;
    case E::OperationCanceledError: return K::Cancelled;
    case E::ProtocolUnknownError:
    case E::ProtocolInvalidOperationError:
    case E::ProtocolFailure:
    case E::UnknownContentError:
        return K::BadResponse;
    default: return K::Connection;
    }
}

// Watches one reply and aborts it when a limit runs out. Lives as a child of the reply.
class Watchdog : public QObject {
public:
    Watchdog(QNetworkReply *reply, const HttpLimits &limits)
        : QObject(reply)
        , _reply(reply)
        , _limits(limits)
    {
        _phase.setSingleShot(true);
        _total.setSingleShot(true);
        connect(&_phase, &QTimer::timeout, this, [this] { _expire(); });
        connect(&_total, &QTimer::timeout, this, [this] { _expire(); });
        if (limits.totalMs > 0)
            _total.start(limits.totalMs);
        // One timer serves two phases in turn. With connectMs 5000 and responseMs 10000 it starts
        // at 5000 and is restarted at 10000 once the request is out.
        if (limits.connectMs > 0)
            _phase.start(limits.connectMs);
        else if (limits.responseMs > 0)
            _phase.start(limits.responseMs);

        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
            if (_sent || sent <= 0)
                return;
            // Each partial step restarts the timer, which makes responseMs a stall limit during
            // the upload.
            if (total > 0 && sent >= total)
                _requestSent();
            else if (_limits.responseMs > 0)
                _phase.start(_limits.responseMs);
        });
        connect(reply, &QNetworkReply::requestSent, this, [this] { _requestSent(); });
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            // Nothing is read before the reply finishes, so bytesAvailable is the whole body
            // received so far.
            if (_limits.maxBody > 0 && _reply->bytesAvailable() > _limits.maxBody) {
                _oversized = true;
                _abortSoon();
            }
        });
    }

    bool timedOut() const { return _timedOut; }
    bool oversized() const { return _oversized; }

private:
    void _requestSent()
    {
        // Both uploadProgress and requestSent can report the end of sending; a second report must
        // not restart the response limit.
        if (_sent)
            return;
        _sent = true;
        if (_limits.responseMs > 0)
            _phase.start(_limits.responseMs);
        else
            _phase.stop();
    }
    void _expire()
    {
        _timedOut = true;
        _abortSoon();
    }
    // Aborting emits finished at once; doing it from the event loop keeps the awaiting coroutine
    // from resuming inside this object's own signal.
    void _abortSoon()
    {
        // Both timers stop so that no further limit expires while the abort waits in the queue.
        _phase.stop();
        _total.stop();
        QMetaObject::invokeMethod(_reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    QNetworkReply *_reply;
    HttpLimits _limits;
    QTimer _phase;
    QTimer _total;
    bool _sent = false;
    bool _timedOut = false;
    bool _oversized = false;
};

// The coroutine may resume inside the reply's finished signal, where deleting the reply directly
// is not allowed; deleteLater leaves that to the event loop.
struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

} // namespace

QCoro::Task<HttpAnswer> httpSend(QNetworkAccessManager &network, QNetworkRequest request,
                                 QByteArray verb, QIODevice *body, HttpLimits limits)
{
    QElapsedTimer clock;
    clock.start();
    // A redirect comes back as an answer with its 3xx status instead of being followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Qt sends no length for a request without a body; the local service wants one on these.
    if (!body && (verb == "POST" || verb == "PUT" || verb == "PATCH"))
        request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(network.sendCustomRequest(request, verb, body));
    QPointer<Watchdog> watchdog = new Watchdog(reply.get(), limits);

    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool timedOut = watchdog && watchdog->timedOut();
    const bool oversized = watchdog && watchdog->oversized();
    if (timedOut)
        throw TransportError(TransportError::Kind::Timeout,
                             QStringLiteral("no answer within the time limit"));
    if (oversized)
        throw TransportError(TransportError::Kind::BadResponse, QStringLiteral("answer too large"));
    // Statuses also set an error code (200 and up); below that the answer was cut off or never came.
    const auto error = reply->error();
    // A 404 sets error 203 and passes as an answer; a connection closed halfway sets 2 and fails
    // even if status 200 had arrived. ProtocolFailure is 399 yet means a broken answer, hence its
    // own test.
    const bool broken = error != QNetworkReply::NoError
        && (error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolFailure);
    if (broken || !status.isValid() || status.toInt() <= 0)
        throw TransportError(kindOf(error), reply->errorString());

    HttpAnswer answer;
    answer.status = status.toInt();
    answer.body = reply->readAll();
    answer.elapsedMs = clock.elapsed();
    if (limits.maxBody > 0 && answer.body.size() > limits.maxBody)
        throw TransportError(TransportError::Kind::BadResponse, QStringLiteral("answer too large"));
    co_return answer;
}

QCoro::Task<HttpAnswer> httpSend(QNetworkAccessManager &network, QNetworkRequest request,
                                 QByteArray verb, QByteArray body, HttpLimits limits)
{
    // The buffer reads from the parameter in this coroutine's frame, so the inner task is awaited
    // here rather than handed back, keeping both alive. An empty body goes as null, which lets the
    // inner overload set a zero length.
    QBuffer buffer(&body);
    buffer.open(QIODevice::ReadOnly);
    co_return co_await httpSend(network, std::move(request), std::move(verb),
                                body.isEmpty() ? nullptr : &buffer, limits);
}

} // namespace quillo::service

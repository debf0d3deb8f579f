#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoroTask>

#include <functional>

class QIODevice;

namespace quillo::service {

// Time limits of one HTTP exchange, in milliseconds; 0 means no limit. Every limit that runs out
// aborts the request and ends it with a TransportError of kind Timeout.
struct HttpLimits {
    // From the start until the request has gone out (for a body: until its first bytes are taken).
    int connectMs = 0;
    // After the whole request has been sent, until the answer is complete. While a body is still
    // being sent, a stall of this length also ends the request.
    int responseMs = 0;
    // The whole exchange.
    int totalMs = 0;
    // Answers larger than this fail as a bad response rather than filling memory.
    qint64 maxBody = 8 * 1024 * 1024;
};

struct HttpAnswer {
    int status = 0;
    QByteArray body;
    qint64 elapsedMs = 0;
};

// Sends one request and waits for its answer. Every HTTP status counts as an answer; only a
// missing answer fails, with quillo::diagnostics::TransportError. `body` may be null; when given it
// must stay alive until the task ends.
QCoro::Task<HttpAnswer> httpSend(QNetworkAccessManager &network, QNetworkRequest request,
                                 QByteArray verb, QIODevice *body, HttpLimits limits);
QCoro::Task<HttpAnswer> httpSend(QNetworkAccessManager &network, QNetworkRequest request,
                                 QByteArray verb, QByteArray body, HttpLimits limits);

} // namespace quillo::service

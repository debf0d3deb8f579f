#include "http/HttpConnection.h"

#include "core/ApiError.h"

#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTemporaryFile>

#include <sys/socket.h>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace quillo::server {
namespace {

// What Qt reads ahead from the kernel: above the head limit, so that a full buffer without a
// complete head means the head is too large; small, so that a flood waits in the kernel.
constexpr qint64 kReadBufferBytes = 64 * 1024;
constexpr qint64 kChunkBytes = 64 * 1024;
// An answer is written on only while less than this waits in the socket.
constexpr qint64 kWriteAheadBytes = 256 * 1024;
// After an answer that ends the connection, what the client still sends is read and dropped
// this long, so that the close does not reset the connection before the answer is read.
constexpr int kLingerMs = 2000;

// A Content-Length value: digits only; anything longer than 18 digits counts as too large.
std::optional<qint64> declaredLength(const QByteArray &text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    if (text.size() > 18)
        return std::numeric_limits<qint64>::max();
    return text.toLongLong();
}

bool hasNoBody(int status) { return status == 204 || status == 304 || (status >= 100 && status < 200); }

} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, HttpFront &front, ConnectionGate &gate)
    : QObject(&front)
    , m_socket(socket)
    , m_front(front)
    , m_gate(gate)
    , m_peer(socket->peerAddress())
    , m_peerKey(ConnectionGate::key(m_peer))
{
    socket->setParent(this);
    socket->setReadBufferSize(kReadBufferBytes);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpConnection::onTimer);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket, &QTcpSocket::bytesWritten, this, &HttpConnection::onBytesWritten);
    connect(socket, &QTcpSocket::disconnected, this, &HttpConnection::finish);
    // A new connection has the head time to send its first request.
    m_since.start();
    socket->startTransaction();
    arm(m_front.settings().headTimeoutMs);
}

HttpConnection::~HttpConnection()
{
    releaseBody();
}

void HttpConnection::releaseBody()
{
    m_front.bodyBudget().give(m_peerKey, std::exchange(m_heldBody, 0));
}

void HttpConnection::arm(qint64 ms) { m_timer.start(int(std::min<qint64>(ms, std::numeric_limits<int>::max()))); }

void HttpConnection::onReadyRead()
{
    for (;;) {
        switch (m_state) {
        case State::Idle:
            if (m_socket->bytesAvailable() <= 0)
                return;
            m_state = State::Head;
            m_since.start();
            m_socket->startTransaction();
            arm(m_front.settings().headTimeoutMs);
            break;
        case State::Head:
            if (!readHead())
                return;
            break;
        case State::Body:
            if (!readBody())
                return;
            break;
        case State::Waiting:
        case State::Sending:
            // The next request waits in the socket (and the kernel) until this answer is out.
            return;
        case State::Closing:
            m_socket->skip(m_socket->bytesAvailable());
            return;
        case State::Gone:
            return;
        }
    }
}

bool HttpConnection::readHead()
{
    while (m_socket->canReadLine()) {
        const QByteArray line = m_socket->readLine(HttpFront::kMaxHeadBytes - m_headBytes.size() + 1);
        m_headBytes += line;
        if (m_headBytes.size() > HttpFront::kMaxHeadBytes || !line.endsWith('\n')) {
            m_gate.note(ConnectionGate::Event::BadHead);
            refuse(431, grpc::InvalidArgument, QStringLiteral("Request header fields too large."));
            return true;
        }
        if (line != "\r\n" && line != "\n") {
            m_sawRequestLine = true;
        } else if (m_sawRequestLine) {
            headComplete();
            return true;
        }
    }
    if (m_headBytes.size() + m_socket->bytesAvailable() > HttpFront::kMaxHeadBytes) {
        m_gate.note(ConnectionGate::Event::BadHead);
        refuse(431, grpc::InvalidArgument, QStringLiteral("Request header fields too large."));
        return true;
    }
    return false;
}

void HttpConnection::headComplete()
{
    RequestHead head;
    const int bad = parseHead(m_headBytes, head);
    m_headBytes.clear();
    m_sawRequestLine = false;
    if (bad) {
        m_gate.note(ConnectionGate::Event::BadHead);
        refuse(bad, grpc::InvalidArgument,
               bad == 505 ? QStringLiteral("HTTP version not supported.") : QStringLiteral("Malformed request."));
        return;
    }
    m_keepAlive = head.keepAlive();
    m_request = std::make_unique<HttpRequest>(std::move(head), m_peer);
    const RequestHead &h = m_request->head();

    // A body needs a declared length: chunked bodies are refused rather than read without one.
    std::optional<qint64> length;
    for (const auto &[name, value] : h.headers) {
        if (name != "content-length")
            continue;
        const auto v = declaredLength(value);
        if (!v || (length && *length != *v)) {
            refuse(400, grpc::InvalidArgument, QStringLiteral("Malformed request."));
            return;
        }
        length = v;
    }
    if (h.has("transfer-encoding")) {
        if (length)
            refuse(400, grpc::InvalidArgument, QStringLiteral("Malformed request."));
        else
            refuse(411, grpc::InvalidArgument, QStringLiteral("Content-Length required."));
        return;
    }
    const HttpMethod method = h.method;
    if (!length && (method == HttpMethod::Post || method == HttpMethod::Put || method == HttpMethod::Patch)) {
        refuse(411, grpc::InvalidArgument, QStringLiteral("Content-Length required."));
        return;
    }
    const qint64 bodyLength = length.value_or(0);
    // A refusal keeps the connection only when no body follows that would have to be read.
    const bool keepOnRefusal = bodyLength == 0 && m_keepAlive;

    if (h.path == "/ws") {
        if (method != HttpMethod::Get) {
            refuse(405, grpc::Unimplemented, QStringLiteral("Method Not Allowed"), {{"Allow", "GET"}});
        } else if (bodyLength > 0) {
            refuse(400, grpc::InvalidArgument, QStringLiteral("A WebSocket upgrade request has no body."));
        } else if (auto refusal = m_front.refuseUpgrade(h)) {
            answer(std::move(*refusal), false);
        } else if (const auto verdict = m_gate.upgrade(m_peer); verdict == ConnectionGate::Verdict::AddressFull) {
            m_gate.note(ConnectionGate::Event::AddressFull);
            refuse(429, grpc::ResourceExhausted, QStringLiteral("Too many realtime sockets from this address."));
        } else if (verdict == ConnectionGate::Verdict::ServerFull) {
            m_gate.note(ConnectionGate::Event::ServerFull);
            refuse(503, grpc::Unavailable, QStringLiteral("Too many connections."), {{"Retry-After", "1"}});
        } else {
            upgrade();
        }
        return;
    }

    m_found = m_front.find(method, m_request->path());
    if (!m_found.route) {
        if (!m_found.allow.isEmpty())
            refuse(405, grpc::Unimplemented, QStringLiteral("Method Not Allowed"), {{"Allow", m_found.allow}},
                   keepOnRefusal);
        else
            refuse(404, grpc::NotFound, QStringLiteral("Not Found"), {}, keepOnRefusal);
        return;
    }
    if (bodyLength > m_front.bodyLimit(m_found, *m_request)) {
        refuse(413, grpc::InvalidArgument, QStringLiteral("Request body too large."));
        return;
    }
    if (auto refusal = m_front.refuseBody(m_found, *m_request, bodyLength)) {
        answer(std::move(*refusal), keepOnRefusal);
        return;
    }
    // Memory is taken as the body arrives; a body that cannot fit even now is refused unread.
    if (!m_found.route->streamed && !m_front.bodyBudget().fits(m_peerKey, bodyLength)) {
        refuse(503, grpc::Unavailable, QStringLiteral("Server busy."), {{"Retry-After", "1"}});
        return;
    }
    const QByteArray expect = h.value("expect");
    if (!expect.isEmpty()) {
        if (expect.compare("100-continue", Qt::CaseInsensitive) != 0) {
            refuse(417, grpc::InvalidArgument, QStringLiteral("Expectation not supported."));
            return;
        }
        if (bodyLength > 0 && h.minorVersion >= 1)
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    m_socket->commitTransaction();
    startBody(bodyLength);
}

void HttpConnection::startBody(qint64 length)
{
    m_remaining = length;
    m_body.clear();
    if (m_found.route->streamed) {
        m_bodyFile = std::make_unique<QTemporaryFile>(m_front.uploadDir() + QStringLiteral("/upload-XXXXXX"));
        if (!m_bodyFile->open()) {
            qCCritical(lcHttp).noquote() << "cannot create an upload file in" << m_front.uploadDir();
            m_bodyFile.reset();
            refuse(500, grpc::Internal, QStringLiteral("Internal server error."));
            return;
        }
    }
    m_state = State::Body;
    m_bodyRead = 0;
    m_sinceBody.start();
    m_sinceProgress.start();
    arm(m_front.settings().bodyTimeoutMs);
}

bool HttpConnection::readBody()
{
    while (m_remaining > 0) {
        const qint64 n = std::min({m_socket->bytesAvailable(), m_remaining, kChunkBytes});
        if (n <= 0)
            return false;
        if (!m_bodyFile) {
            if (!m_front.bodyBudget().take(m_peerKey, n)) {
                refuse(503, grpc::Unavailable, QStringLiteral("Server busy."), {{"Retry-After", "1"}});
                return true;
            }
            m_heldBody += n;
        }
        const QByteArray chunk = m_socket->read(n);
        if (m_bodyFile) {
            if (m_bodyFile->write(chunk) != chunk.size()) {
                qCCritical(lcHttp).noquote() << "cannot write an upload file:" << m_bodyFile->errorString();
                refuse(500, grpc::Internal, QStringLiteral("Internal server error."));
                return true;
            }
        } else {
            m_body += chunk;
        }
        m_remaining -= chunk.size();
        m_bodyRead += chunk.size();
        m_sinceProgress.restart();
    }
    dispatch();
    return true;
}

void HttpConnection::dispatch()
{
    m_timer.stop();
    if (m_bodyFile) {
        m_bodyFile->flush();
        m_request->setBodyFile(std::move(m_bodyFile));
    } else {
        m_request->setBody(std::exchange(m_body, {}));
    }
    const QFuture<HttpAnswer> pending = m_front.run(m_found, *m_request);
    if (pending.isFinished()) {
        answer(pending.result(), m_keepAlive);
        return;
    }
    answerWhenDone(pending);
}

void HttpConnection::answerWhenDone(const QFuture<HttpAnswer> &pending)
{
    // No time limit of the client's runs meanwhile: the wait is ours, and the work behind the
    // answer (the mail transport) has its own. Later requests wait in the socket, so answers
    // stay in order.
    m_state = State::Waiting;
    m_pending = std::make_unique<QFutureWatcher<HttpAnswer>>();
    connect(m_pending.get(), &QFutureWatcherBase::finished, this, [this] {
        const QFuture<HttpAnswer> done = m_pending->future();
        m_pending.release()->deleteLater();
        answer(done.result(), m_keepAlive);
        if (m_state == State::Idle && m_socket->bytesAvailable() > 0)
            onReadyRead();
    });
    m_pending->setFuture(pending);
}

void HttpConnection::refuse(int status, int code, const QString &message,
                            QList<std::pair<QByteArray, QByteArray>> headers, bool keepAlive)
{
    if (m_socket->isTransactionStarted())
        m_socket->commitTransaction();
    HttpAnswer out = HttpAnswer::error(status, code, message);
    out.headers = std::move(headers);
    answer(std::move(out), keepAlive);
}

void HttpConnection::answer(HttpAnswer out, bool keepAlive)
{
    if (m_socket->isTransactionStarted())
        m_socket->commitTransaction();
    m_timer.stop();
    const bool headOnly = m_request && m_request->method() == HttpMethod::Head;
    const bool noBody = hasNoBody(out.status);
    qint64 length = out.body.size();
    if (!out.file.isEmpty() && !noBody) {
        m_out.setFileName(out.file);
        const qint64 size = m_out.open(QIODevice::ReadOnly) ? m_out.size() : -1;
        const qint64 offset = std::clamp<qint64>(out.fileOffset, 0, std::max<qint64>(size, 0));
        if (size < 0 || !m_out.seek(offset)) {
            m_out.close();
            out = HttpAnswer::error(404, grpc::NotFound, QStringLiteral("Not Found"));
            length = out.body.size();
        } else {
            length = out.fileLength < 0 ? size - offset : std::min(out.fileLength, size - offset);
            m_outRemaining = length;
            if (headOnly)
                m_out.close();
        }
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(out.status) + ' ' + reasonPhrase(out.status) + "\r\n";
    if (!out.contentType.isEmpty())
        head += "Content-Type: " + out.contentType + "\r\n";
    for (const auto &[name, value] : out.headers)
        head += name + ": " + value + "\r\n";
    if (!noBody)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    if (!keepAlive)
        head += "Connection: close\r\n";
    head += "\r\n";
    if (!headOnly && !noBody && !m_out.isOpen())
        head += out.body;
    m_socket->write(head);
    logLine(out.status);

    // A streamed body not kept by its handler, or one cut off, goes with the request.
    m_request.reset();
    m_bodyFile.reset();
    m_body.clear();
    releaseBody();
    m_found = {};
    m_closeAfterSend = !keepAlive;
    m_state = State::Sending;
    m_sinceProgress.start();
    arm(m_front.settings().bodyTimeoutMs);
    sendMore();
}

void HttpConnection::sendMore()
{
    if (m_out.isOpen()) {
        while (m_outRemaining > 0 && m_socket->bytesToWrite() < kWriteAheadBytes) {
            const QByteArray chunk = m_out.read(std::min(m_outRemaining, kChunkBytes));
            if (chunk.isEmpty()) {
                // The file shrank under us: the promised length cannot be kept, so the client
                // must see a cut connection rather than a short body.
                m_out.close();
                abortNow();
                return;
            }
            m_socket->write(chunk);
            m_outRemaining -= chunk.size();
        }
        if (m_outRemaining > 0)
            return;
        m_out.close();
    }
    if (m_closeAfterSend) {
        closeSoon();
        return;
    }
    if (m_socket->bytesToWrite() >= kWriteAheadBytes)
        return;
    m_state = State::Idle;
    arm(m_front.settings().idleTimeoutMs);
}

void HttpConnection::onBytesWritten()
{
    m_sinceProgress.restart();
    if (m_state == State::Sending) {
        sendMore();
        if (m_state == State::Idle && m_socket->bytesAvailable() > 0)
            onReadyRead();
    } else if (m_state == State::Closing && m_socket->bytesToWrite() == 0) {
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    }
}

void HttpConnection::closeSoon()
{
    m_state = State::Closing;
    arm(kLingerMs);
    if (m_socket->bytesToWrite() == 0)
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    m_socket->skip(m_socket->bytesAvailable());
}

void HttpConnection::onTimer()
{
    const FrontSettings &limits = m_front.settings();
    switch (m_state) {
    case State::Idle:
        abortNow();
        return;
    case State::Head:
        // A connection that never sent a byte is just dropped; a half-sent head is told why.
        m_gate.note(ConnectionGate::Event::HeadTimeout);
        if (!m_sawRequestLine && m_headBytes.isEmpty() && m_socket->bytesAvailable() == 0)
            abortNow();
        else
            refuse(408, grpc::DeadlineExceeded, QStringLiteral("Request timed out."));
        return;
    case State::Body: {
        // Cut when it stood still too long, or when it fell below the minimum rate overall.
        const qint64 stillLeft = limits.bodyTimeoutMs - m_sinceProgress.elapsed();
        const qint64 rateLeft = limits.bodyTimeoutMs + m_bodyRead * 1000 / limits.minBodyBytesPerSecond
                                - m_sinceBody.elapsed();
        if (stillLeft > 0 && rateLeft > 0) {
            arm(std::min(stillLeft, rateLeft));
            return;
        }
        m_gate.note(ConnectionGate::Event::BodyTimeout);
        refuse(408, grpc::DeadlineExceeded, QStringLiteral("Request timed out."));
        return;
    }
    case State::Sending:
        if (m_sinceProgress.elapsed() < limits.bodyTimeoutMs) {
            arm(limits.bodyTimeoutMs - m_sinceProgress.elapsed());
            return;
        }
        m_gate.note(ConnectionGate::Event::SendTimeout);
        abortNow();
        return;
    case State::Closing:
        abortNow();
        return;
    case State::Waiting:
    case State::Gone:
        return;
    }
}

void HttpConnection::upgrade()
{
    logLine(101);
    m_timer.stop();
    m_state = State::Gone;
    m_finished = true;
    QTcpSocket *socket = std::exchange(m_socket, nullptr);
    QObject::disconnect(socket, nullptr, this, nullptr);
    // The realtime server reads the handshake again from the start, and only the handshake:
    // frames sent right behind it wait until the realtime socket listens (HttpFront::takeUpgraded),
    // and the kernel's next bytes wait behind them.
    socket->rollbackTransaction();
    const QByteArray buffered = socket->readAll();
    const qsizetype headSize = buffered.indexOf("\r\n\r\n") + 4;
    for (qsizetype i = headSize - 1; i >= 0; --i)
        socket->ungetChar(buffered[i]);
    socket->setReadBufferSize(headSize);
    m_front.handOver(socket, m_peer, buffered.mid(headSize));
    deleteLater();
}

void HttpConnection::abortNow()
{
    if (m_finished)
        return;
    finish();
}

void HttpConnection::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_state == State::Waiting) {
        qCInfo(lcHttp).noquote() << (m_request ? m_request->head().methodName.left(16) : QByteArray("-"))
                                 << (m_request ? m_request->head().path.left(200) : QByteArray("-"))
                                 << "answer not delivered: the client has gone";
        m_pending.reset();
    }
    m_state = State::Gone;
    m_timer.stop();
    m_gate.close(m_peer);
    QObject::disconnect(m_socket, nullptr, this, nullptr);
    m_socket->abort();
    deleteLater();
}

void HttpConnection::logLine(int status)
{
    // Refusals of a head that never became a request are tallied by the gate instead: a flood of
    // half-sent or malformed heads must not cost a line each.
    if (!m_request)
        return;
    const QByteArray method = m_request ? m_request->head().methodName.left(16) : QByteArray("-");
    // The path alone: the query may hold a token and never reaches the log.
    const QByteArray path = m_request ? m_request->head().path.left(200) : QByteArray("-");
    qCInfo(lcHttp).noquote() << method << path << status << QStringLiteral("%1ms").arg(m_since.elapsed());
}

} // namespace quillo::server

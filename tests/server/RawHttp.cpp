/*
 * Speaks HTTP/1.1 by hand over one blocking TCP socket. fill() moves received bytes into m_in, and
 * read() cuts one whole answer off its front, so the start of a following answer stays there for
 * the next read() or for unread(). The waits need no running event loop, and a deadline bounds
 * each loop.
 */
#include "RawHttp.h"

#include <QDeadlineTimer>

namespace quillo::test {

QByteArray RawHttp::Answer::header(const QByteArray &name) const
{
    for (const auto &[n, v] : headers)
        if (n == name)
            return v;
    return {};
}

RawHttp::RawHttp(quint16 port, const QHostAddress &from, int timeoutMs)
{
    if (from != QHostAddress(QHostAddress::LocalHost))
        m_socket.bind(from);
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    m_socket.waitForConnected(timeoutMs);
}

void RawHttp::send(const QByteArray &bytes)
{
    m_socket.write(bytes);
    QDeadlineTimer deadline(10000);
    // One wait may flush only part of the buffer, so it repeats until nothing is left, the peer is
    // gone or ten seconds are over.
    while (m_socket.bytesToWrite() > 0 && isConnected() && !deadline.hasExpired())
        m_socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())));
}

bool RawHttp::fill(int timeoutMs)
{
    // waitForReadyRead() waits for new data, so it is skipped when bytes are already buffered.
    if (m_socket.bytesAvailable() == 0 && isConnected())
        m_socket.waitForReadyRead(std::max(1, timeoutMs));
    const QByteArray more = m_socket.readAll();
    m_in += more;
    return !more.isEmpty();
}

std::optional<RawHttp::Answer> RawHttp::read(int timeoutMs, bool toHead)
{
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype end;
    // An empty fill() ends the wait only once time is up or the connection is gone. Partial input
    // then stays in m_in.
    while ((end = m_in.indexOf("\r\n\r\n")) < 0)
        if (!fill(int(deadline.remainingTime())) && (deadline.hasExpired() || !isConnected()))
            return std::nullopt;
    Answer a;
    const QList<QByteArray> lines = m_in.left(end).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    a.status = statusLine.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            a.headers.append({lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed()});
    }
    // Without a Content-Length this is 0 and the body comes back empty.
    const qsizetype length = toHead ? 0 : a.header("content-length").toLongLong();
    // With the blank line at 40 and a length of 5, the answer is complete at 49 bytes.
    while (m_in.size() < end + 4 + length)
        if (!fill(int(deadline.remainingTime())) && (deadline.hasExpired() || !isConnected()))
            return std::nullopt;
    a.body = m_in.mid(end + 4, length);
    m_in.remove(0, end + 4 + length);
    return a;
}

bool RawHttp::waitClosed(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (isConnected()) {
        if (deadline.hasExpired())
            return false;
        fill(int(deadline.remainingTime()));
    }
    // Bytes that came just before the close are kept for read() and unread().
    m_in += m_socket.readAll();
    return true;
}

QByteArray RawHttp::unread()
{
    m_in += m_socket.readAll();
    return std::exchange(m_in, {});
}

} // namespace quillo::test

#pragma once

#include <QByteArray>
#include <QList>

#include <utility>

namespace quillo::server {

enum class HttpMethod { Unknown, Get, Head, Post, Put, Delete, Patch, Options };

// The request line and headers of one HTTP/1.x request, as sent.
struct RequestHead
{
    HttpMethod method = HttpMethod::Unknown;
    QByteArray methodName;
    QByteArray path;   // percent-encoded, starts with '/'
    QByteArray query;  // without the '?'
    int minorVersion = 1;
    QList<std::pair<QByteArray, QByteArray>> headers;  // names in lower case, values trimmed

    // The first value of a header, empty when absent; `name` in lower case.
    QByteArray value(const QByteArray &name) const;
    bool has(const QByteArray &name) const;
    // Whether a comma-separated header holds `token` (case-insensitive), e.g. Connection: close.
    bool hasToken(const QByteArray &name, const QByteArray &token) const;
    bool keepAlive() const;
};

// Parses a complete head (request line, header lines, empty line); CRLF or bare LF line ends.
// Returns 0 when it is well-formed, else the status to refuse it with (400, or 505 for another
// HTTP version). Obsolete line folding and spaces before a header's colon are refused: they are
// how requests get smuggled past other parsers.
int parseHead(const QByteArray &bytes, RequestHead &head);

QByteArray methodName(HttpMethod method);

} // namespace quillo::server

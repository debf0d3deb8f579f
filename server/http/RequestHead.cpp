/*
 * Turns the bytes of a request head into a RequestHead, or into the status to refuse it with, and
 * answers questions about its headers. parseHead() walks the bytes line by line, checks each piece
 * against the character rules above it, and copies what passes. The first fault ends the parse, so
 * the struct is complete only when 0 comes back. Header names are stored in lower case and the
 * lookups compare them exactly, so callers must ask in lower case.
 */
#include "http/RequestHead.h"

namespace quillo::server {
namespace {

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.':
    case '^': case '_': case '`': case '|': case '~': return true;
    default: return false;
    }
}

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (!isTokenChar(c))
            return false;
    return true;
}

// Visible ASCII only: a request target holds no spaces, controls or raw non-ASCII bytes.
bool isTargetText(QByteArrayView text)
{
    for (char c : text)
        if (uchar(c) <= 0x20 || uchar(c) >= 0x7f)
            return false;
    return true;
}

bool isFieldValue(QByteArrayView text)
{
    // The casts matter where char is signed: bytes from 0x80 up would compare as negative and be
    // refused, while here they pass.
    for (char c : text)
        if ((uchar(c) < 0x20 && c != '\t') || uchar(c) == 0x7f)
            return false;
    return true;
}

HttpMethod methodOf(QByteArrayView name)
{
    static const std::pair<const char *, HttpMethod> known[] = {
        {"GET", HttpMethod::Get},       {"HEAD", HttpMethod::Head},   {"POST", HttpMethod::Post},
        {"PUT", HttpMethod::Put},       {"DELETE", HttpMethod::Delete}, {"PATCH", HttpMethod::Patch},
        {"OPTIONS", HttpMethod::Options},
    };
    // Case counts: "get" is a valid token but becomes Unknown, not an error.
    for (const auto &[text, method] : known)
        if (name == text)
            return method;
    return HttpMethod::Unknown;
}

QByteArrayView withoutLineEnd(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    // Only after the '\n' is gone can the '\r' of a CRLF be last.
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

QByteArray RequestHead::value(const QByteArray &name) const
{
    for (const auto &[n, v] : headers)
        if (n == name)
            return v;
    return {};
}

bool RequestHead::has(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first == name)
            return true;
    return false;
}

bool RequestHead::hasToken(const QByteArray &name, const QByteArray &token) const
{
    for (const auto &[n, v] : headers) {
        if (n != name)
            continue;
        // Repeated headers are searched too, and parts are trimmed: "keep-alive, Upgrade" holds
        // "upgrade".
        for (const QByteArray &part : v.split(','))
            if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

bool RequestHead::keepAlive() const
{
    // "close" wins even when "keep-alive" is also present. Without either, HTTP/1.1 stays open and
    // HTTP/1.0 closes.
    if (hasToken("connection", "close"))
        return false;
    return minorVersion >= 1 || hasToken("connection", "keep-alive");
}

int parseHead(const QByteArray &bytes, RequestHead &head)
{
    // A reused struct must not keep headers of an earlier request.
    head = {};
    qsizetype pos = 0;
    const auto nextLine = [&](QByteArrayView &line) {
        const qsizetype end = bytes.indexOf('\n', pos);
        if (end < 0)
            return false;
        // The line is a view into `bytes`, which is why the fields below are copied out.
        line = withoutLineEnd(QByteArrayView(bytes).sliced(pos, end + 1 - pos));
        pos = end + 1;
        return true;
    };

    QByteArrayView line;
    // Empty lines before the request line are allowed (a client's stray CRLF after a body).
    do {
        if (!nextLine(line))
            return 400;
    } while (line.isEmpty());

    const qsizetype firstSpace = line.indexOf(' ');
    const qsizetype lastSpace = line.lastIndexOf(' ');
    // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4. A
    // single space or an empty target fails here; further spaces end up inside the target, and
    // isTargetText() refuses them.
    if (firstSpace <= 0 || lastSpace <= firstSpace + 1)
        return 400;
    const QByteArrayView method = line.first(firstSpace);
    const QByteArrayView target = line.sliced(firstSpace + 1, lastSpace - firstSpace - 1);
    const QByteArrayView version = line.sliced(lastSpace + 1);
    if (!isToken(method) || !target.startsWith('/') || !isTargetText(target))
        return 400;
    // The size test comes first so that indexes 5 to 7 exist.
    if (version.size() != 8 || !version.startsWith("HTTP/") || version[6] != '.' || version[5] < '0'
        || version[5] > '9' || version[7] < '0' || version[7] > '9')
        return 400;
    // A well-formed version with another major number gets 505; any 1.x goes on.
    if (version[5] != '1')
        return 505;
    head.minorVersion = version[7] - '0';
    head.methodName = method.toByteArray();
    head.method = methodOf(method);
    // Split at the first '?': "/a?b?c" gives the path "/a" and the query "b?c".
    const qsizetype question = target.indexOf('?');
    head.path = (question < 0 ? target : target.first(question)).toByteArray();
    if (question >= 0)
        head.query = target.sliced(question + 1).toByteArray();

    while (nextLine(line)) {
        // The empty line must end the input, so the caller must pass the head without any body
        // bytes.
        if (line.isEmpty())
            return pos == bytes.size() ? 0 : 400;
        if (line.front() == ' ' || line.front() == '\t')
            return 400;
        const qsizetype colon = line.indexOf(':');
        // A space is no token character, so "Name :" fails here, as does an empty name.
        if (colon <= 0 || !isToken(line.first(colon)))
            return 400;
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        if (!isFieldValue(value))
            return 400;
        head.headers.append({line.first(colon).toByteArray().toLower(), value.toByteArray()});
    }
    // The input ended before the empty line.
    return 400;
}

QByteArray methodName(HttpMethod method)
{
    switch (method) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Head: return "HEAD";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Delete: return "DELETE";
    case HttpMethod::Patch: return "PATCH";
    case HttpMethod::Options: return "OPTIONS";
    case HttpMethod::Unknown: break;
    }
    // All unknown methods share this text; RequestHead::methodName keeps what was sent.
    return "OTHER";
}

} // namespace quillo::server

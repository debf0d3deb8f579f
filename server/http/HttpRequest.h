#pragma once

#include "http/RequestHead.h"

#include <QHostAddress>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

class QTemporaryFile;

namespace quillo::server {

// One request as the front read it: its head and its body, either in memory (JSON and small
// plain routes) or, for streamed routes, in a temporary file beside the data.
class HttpRequest
{
public:
    using Method = HttpMethod;

    HttpRequest(RequestHead head, QHostAddress peer);
    ~HttpRequest();
    HttpRequest(const HttpRequest &) = delete;
    HttpRequest &operator=(const HttpRequest &) = delete;

    Method method() const { return m_head.method; }
    const RequestHead &head() const { return m_head; }
    // The path, percent-encoded as sent.
    QString path() const { return QString::fromLatin1(m_head.path); }
    QUrlQuery query() const { return QUrlQuery(QString::fromLatin1(m_head.query)); }
    QUrl url() const;
    // The first value of a header, empty when absent (name case-insensitive).
    QByteArray value(const QByteArray &name) const { return m_head.value(name.toLower()); }
    const QHostAddress &peer() const { return m_peer; }

    // The body of an in-memory route.
    const QByteArray &body() const { return m_body; }
    // The body of a streamed route, complete and flushed; empty for in-memory routes.
    QString bodyFile() const;
    // Moves a streamed body to `path` atomically (synced to disk first); false when it cannot.
    bool keepBodyAs(const QString &path);

    void setBody(QByteArray body) { m_body = std::move(body); }
    void setBodyFile(std::unique_ptr<QTemporaryFile> file);

private:
    RequestHead m_head;
    QHostAddress m_peer;
    QByteArray m_body;
    std::unique_ptr<QTemporaryFile> m_file;
};

} // namespace quillo::server

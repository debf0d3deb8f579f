#pragma once

#include "auth/Sessions.h"
#include "http/HttpRequest.h"

#include <QJsonObject>
#include <QStringList>
#include <QUrlQuery>

#include <optional>

namespace quillo::server {

struct Services;

// One REST request with the checks every handler needs: authorisation, JSON body, query values.
// Every check throws ApiError with Nakama's code and message.
class RestRequest
{
public:
    RestRequest(const HttpRequest &http, QStringList captures, Services &services);

    const HttpRequest &http() const { return m_http; }
    // A path part captured by the route, percent-decoded.
    QString capture(int index) const { return m_captures.value(index); }

    // Basic server-key authorisation (authenticate and refresh calls).
    void requireServerKey() const;
    // Bearer session authorisation; the caller stays available afterwards.
    const Caller &requireSession();
    const Caller &caller() const { return m_caller; }

    // The body as a JSON object; an empty body is an empty object.
    QJsonObject jsonObject() const;
    // The body parsed as any JSON value; nothing for an empty body.
    std::optional<QJsonValue> jsonValue() const;
    static QString text(const QJsonObject &body, const QString &key);

    QStringList all(const QString &key) const;
    QString single(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<int> integer(const QString &key) const;

private:
    const HttpRequest &m_http;
    QStringList m_captures;
    Services &m_services;
    QUrlQuery m_query;
    Caller m_caller;
};

} // namespace quillo::server

/*
 * Gives route handlers checked access to one HTTP request: its credentials, JSON body and query
 * parameters. Bad input ends the handler through fail(), so a value that is returned has the right
 * form. Absent optional values come back as nullopt or empty, which leaves the default to the
 * route.
 */
#include "api/RestRequest.h"

#include "api/Services.h"
#include "auth/AuthSettings.h"
#include "core/ApiError.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <sodium.h>

namespace quillo::server {
namespace {

[[noreturn]] void badInput(const QString &message) { fail(grpc::InvalidArgument, message); }

// sodium_memcmp needs equal lengths, hence the size test first. Its running time does not show
// where the first difference lies.
bool sameSecret(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() && sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace

RestRequest::RestRequest(const HttpRequest &http, QStringList captures, Services &services)
    : m_http(http), m_captures(std::move(captures)), m_services(services), m_query(http.query())
{
}

void RestRequest::requireServerKey() const
{
    const QByteArray header = m_http.value("authorization");
    if (header.isEmpty())
        fail(grpc::Unauthenticated, QStringLiteral("Server key required"));
    if (!header.startsWith("Basic "))
        fail(grpc::Unauthenticated, QStringLiteral("Server key invalid"));
    // Expects base64 of `key:password`. Only the part before the first colon is compared. Broken
    // base64 leaves colon at -1, and the test below then stops before touching the failed result.
    const auto decoded = QByteArray::fromBase64Encoding(header.mid(6).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    const int colon = decoded ? int(decoded.decoded.indexOf(':')) : -1;
    if (colon < 0 || !sameSecret(decoded.decoded.left(colon), m_services.auth.serverKey.toUtf8()))
        fail(grpc::Unauthenticated, QStringLiteral("Server key invalid"));
}

const Caller &RestRequest::requireSession()
{
    const QByteArray header = m_http.value("authorization");
    if (header.isEmpty())
        fail(grpc::Unauthenticated, QStringLiteral("Auth token required"));
    if (!header.startsWith("Bearer "))
        fail(grpc::Unauthenticated, QStringLiteral("Auth token invalid"));
    // Kept in the request, so the returned reference is valid as long as the request is. A later
    // call overwrites it.
    m_caller = m_services.sessions.verify(QString::fromLatin1(header.mid(7).trimmed()));
    return m_caller;
}

std::optional<QJsonValue> RestRequest::jsonValue() const
{
    // A blank body is nullopt, while a body of `null` is a value.
    const QByteArray body = m_http.body();
    if (body.trimmed().isEmpty())
        return std::nullopt;
    // Wrap so that scalar bodies (an RPC payload string) parse as well.
    QJsonParseError error;
    // `"hi"` becomes `["hi"]` and parses. A body of `1,2` would now parse too, so the size check
    // refuses it.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        badInput(QStringLiteral("Request body is not valid JSON."));
    return doc.array().at(0);
}

QJsonObject RestRequest::jsonObject() const
{
    const auto value = jsonValue();
    // A missing body counts as an empty object, so its fields read as absent.
    if (!value)
        return {};
    if (!value->isObject())
        badInput(QStringLiteral("Request body must be a JSON object."));
    return value->toObject();
}

QString RestRequest::text(const QJsonObject &body, const QString &key)
{
    const QJsonValue v = body.value(key);
    // Missing and null both give an empty string. Other types are refused, not converted.
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isString())
        badInput(QStringLiteral("Field '%1' must be a string.").arg(key));
    return v.toString();
}

QStringList RestRequest::all(const QString &key) const { return m_query.allQueryItemValues(key, QUrl::FullyDecoded); }

QString RestRequest::single(const QString &key) const
{
    // Refused rather than picking one of several values. An absent parameter gives an empty
    // string.
    const QStringList values = all(key);
    if (values.size() > 1)
        badInput(QStringLiteral("Query parameter '%1' given more than once.").arg(key));
    return values.value(0);
}

std::optional<bool> RestRequest::boolean(const QString &key) const
{
    // Only a truly absent parameter is nullopt; `?create=` is present but empty, and is refused
    // below.
    if (!m_query.hasQueryItem(key))
        return std::nullopt;
    const QString v = single(key).toLower();
    if (v == QLatin1String("true") || v == QLatin1String("1") || v == QLatin1String("t"))
        return true;
    if (v == QLatin1String("false") || v == QLatin1String("0") || v == QLatin1String("f"))
        return false;
    badInput(QStringLiteral("Query parameter '%1' must be true or false.").arg(key));
}

std::optional<int> RestRequest::integer(const QString &key) const
{
    if (!m_query.hasQueryItem(key))
        return std::nullopt;
    bool ok = false;
    // Also fails for an empty value and for numbers beyond the range of int.
    const int v = single(key).toInt(&ok);
    if (!ok)
        badInput(QStringLiteral("Query parameter '%1' must be a number.").arg(key));
    return v;
}

} // namespace quillo::server

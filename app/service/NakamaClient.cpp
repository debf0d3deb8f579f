/*
 * Speaks the Nakama REST protocol. All requests go through call, which picks the authorisation,
 * encodes the body, waits for httpSend and sorts the answer into a JSON object, a ResponseError
 * from the server or a TransportError for anything unusable. The sign-in and refresh methods add
 * _session on top, which checks the answer and builds a Session; that Session's token then
 * authorises logout and RPCs.
 */
#include "NakamaClient.h"

#include "Http.h"
#include "ServerError.h"
#include "diagnostics/Failures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUrl>

namespace quillo::service {

using diagnostics::TransportError;

namespace {

TransportError badAnswer(const QString &why)
{
    return TransportError(TransportError::Kind::BadResponse, why);
}

} // namespace

QByteArray encodeJson(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A bare value: encoded inside an array, then unwrapped.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // The text {} becomes ["{}"] in the array, and cutting the first and last byte leaves "{}"
    // with its quotes.
    return wrapped.mid(1, wrapped.size() - 2);
}

namespace {

std::optional<QJsonObject> objectOf(const QByteArray &text)
{
    // A blank body counts as an empty object; none is kept for text that is not JSON or has
    // another top level.
    if (text.trimmed().isEmpty())
        return QJsonObject();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

NakamaClient::NakamaClient(QString baseUrl, QString serverKey, QObject *parent)
    : QObject(parent)
    , _baseUrl(std::move(baseUrl))
    , _serverKey(std::move(serverKey))
{
    // Paths begin with a slash, so a base ending in one would produce two.
    while (_baseUrl.endsWith(QLatin1Char('/')))
        _baseUrl.chop(1);
}

QCoro::Task<QJsonObject> NakamaClient::call(QByteArray method, QString path, QUrlQuery query,
                                            QString bearer, std::optional<QJsonValue> body, int timeoutMs)
{
    QUrl url(_baseUrl + path);
    // QUrlQuery leaves '+' as it is, which servers read as a blank; Nakama's cursors are base64.
    if (!query.isEmpty())
        url.setQuery(query.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QStringLiteral("%2B")), QUrl::StrictMode);
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    // Without a session token the request is authorised by the server key, sent as the user name
    // of Basic authorisation with an empty password.
    if (bearer.isEmpty())
        request.setRawHeader("Authorization", "Basic " + (_serverKey + QLatin1Char(':')).toUtf8().toBase64());
    else
        request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    QByteArray payload;
    if (body) {
        payload = encodeJson(*body);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    }
    HttpLimits limits;
    limits.totalMs = timeoutMs;
    const HttpAnswer answer = co_await httpSend(_network, request, method, payload, limits);

    const auto json = objectOf(answer.body);
    if (answer.status >= 200 && answer.status < 300) {
        // An empty 200 answer passes as an empty object, while an HTML page with status 200 is
        // refused.
        if (!json)
            throw badAnswer(QStringLiteral("HTTP %1 with an answer that is not a JSON object").arg(answer.status));
        co_return *json;
    }
    std::optional<int> code;
    std::optional<QString> message;
    // The fields are taken separately, so an error answer with just one of them is still accepted
    // as the server's own.
    if (json) {
        const QJsonValue codeValue = json->value(QLatin1String("code"));
        if (codeValue.isDouble())
            code = codeValue.toInt();
        const QJsonValue messageValue = json->value(QLatin1String("message"));
        if (messageValue.isString())
            message = messageValue.toString();
    }
    // An error page of a proxy in front of the server is no answer of the server itself.
    if (!code && !message)
        throw badAnswer(QStringLiteral("HTTP %1").arg(answer.status));
    throw ResponseError(answer.status, code, message);
}

Session sessionFromAnswer(const QJsonObject &answer)
{
    const QJsonValue token = answer.value(QLatin1String("token"));
    if (!token.isString() || token.toString().isEmpty())
        throw badAnswer(QStringLiteral("session answer without a token"));
    // A missing refresh token is accepted and reads as empty text; a JSON null is present but not
    // text, so it is refused.
    const QJsonValue refresh = answer.value(QLatin1String("refresh_token"));
    if (!refresh.isUndefined() && !refresh.isString())
        throw badAnswer(QStringLiteral("session answer with a refresh token that is not text"));
    return Session::fromTokens(token.toString(), refresh.toString(),
                               answer.value(QLatin1String("created")).toBool());
}

QCoro::Task<Session> NakamaClient::_session(QString path, QUrlQuery query, QJsonObject body, int timeoutMs)
{
    // The empty bearer makes call use the server key, since these requests are what obtains the
    // session.
    const QJsonObject answer = co_await call("POST", path, query, QString(), QJsonValue(body), timeoutMs);
    co_return sessionFromAnswer(answer);
}

QCoro::Task<Session> NakamaClient::authenticateDevice(QString deviceId, bool create, int timeoutMs)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("create"), create ? QStringLiteral("true") : QStringLiteral("false"));
    const QString path = QStringLiteral("/v2/account/authenticate/device");
    // Nakama 3.15's tokens carry no id of their own: two sign-ins of one device in the same second
    // would get the same token, and the service would take the new guest session for the one that
    // already signed up. A random session variable keeps each session apart.
    quint32 nonce[2];
    QRandomGenerator::system()->fillRange(nonce);
    const QString session = QString::number(nonce[0], 16) + QString::number(nonce[1], 16);
    const QJsonObject body{{QStringLiteral("id"), deviceId},
                           {QStringLiteral("vars"), QJsonObject{{QStringLiteral("guest"), session}}}};
    co_return co_await _session(path, query, body, timeoutMs);
}

QCoro::Task<Session> NakamaClient::authenticateEmail(QString email, QString password, QString username,
                                                     bool create, int timeoutMs)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("create"), create ? QStringLiteral("true") : QStringLiteral("false"));
    // QUrlQuery takes percent sequences as already encoded: a name containing the text %41 would
    // otherwise reach the server as A.
    if (!username.isEmpty())
        query.addQueryItem(QStringLiteral("username"), QString::fromLatin1(QUrl::toPercentEncoding(username)));
    QJsonObject body{{QStringLiteral("password"), password}};
    // Without an address the field is left out, and Nakama then signs in by user name and
    // password.
    if (!email.isEmpty())
        body.insert(QStringLiteral("email"), email);
    const QString path = QStringLiteral("/v2/account/authenticate/email");
    co_return co_await _session(path, query, body, timeoutMs);
}

QCoro::Task<Session> NakamaClient::sessionRefresh(QString refreshToken, int timeoutMs)
{
    const QString path = QStringLiteral("/v2/account/session/refresh");
    // The refresh token itself is the credential here and travels in the body, so an expired
    // session token is no obstacle.
    const QJsonObject body{{QStringLiteral("token"), refreshToken}};
    co_return co_await _session(path, QUrlQuery(), body, timeoutMs);
}

QCoro::Task<> NakamaClient::sessionLogout(Session session, int timeoutMs)
{
    QJsonObject body{{QStringLiteral("token"), session.token}};
    // Sending the refresh token too ends it along with the session token; otherwise it could still
    // yield new sessions.
    if (!session.refreshToken.isEmpty())
        body.insert(QStringLiteral("refresh_token"), session.refreshToken);
    const QString path = QStringLiteral("/v2/session/logout");
    // The answer's content is not used, but a failure still reaches the caller as an exception.
    co_await call("POST", path, QUrlQuery(), session.token, QJsonValue(body), timeoutMs);
}

QCoro::Task<QJsonObject> NakamaClient::rpc(Session session, QString id, QJsonObject payload, int timeoutMs)
{
    const QString text = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    co_return co_await rpcText(std::move(session), std::move(id), text, timeoutMs);
}

QCoro::Task<QJsonObject> NakamaClient::rpcText(Session session, QString id, QString text, int timeoutMs)
{
    const QString path = QStringLiteral("/v2/rpc/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
    // The payload is JSON inside a JSON string: the text {"a":1} goes out as "{\"a\":1}". The
    // answer's payload is packed the same way, so it is parsed a second time below.
    const QJsonObject answer = co_await call("POST", path, QUrlQuery(), session.token, QJsonValue(text), timeoutMs);
    const QJsonValue result = answer.value(QLatin1String("payload"));
    // A function that returns nothing yields an empty object, as does blank text further down.
    if (result.isUndefined() || result.isNull())
        co_return QJsonObject();
    if (!result.isString())
        throw badAnswer(QStringLiteral("RPC %1 answered a payload that is not text").arg(id));
    const auto object = objectOf(result.toString().toUtf8());
    if (!object)
        throw badAnswer(QStringLiteral("RPC %1 answered a payload that is not a JSON object").arg(id));
    co_return *object;
}

} // namespace quillo::service

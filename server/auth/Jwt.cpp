/*
 * Makes and checks web tokens signed with HMAC-SHA256. verify computes the signature over the
 * encoded header and payload as received, and decodes those two only once it matches, so JSON from
 * a wrongly signed token is not parsed. Each failure gives the same empty result.
 */
#include "auth/Jwt.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>

#include <sodium.h>

namespace quillo::server::jwt {
namespace {

constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray mac(const QByteArray &data, const QByteArray &secret)
{
    return QMessageAuthenticationCode::hash(data, secret, QCryptographicHash::Sha256);
}

} // namespace

QByteArray sign(const QJsonObject &claims, const QByteArray &secret)
{
    static const QByteArray header = QByteArray(R"({"alg":"HS256","typ":"JWT"})").toBase64(kB64);
    const QByteArray body = header + '.' + QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(kB64);
    return body + '.' + mac(body, secret).toBase64(kB64);
}

std::optional<QJsonObject> verify(const QByteArray &token, const QByteArray &secret, qint64 nowSec)
{
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3 || token.size() > 4096)
        return std::nullopt;
    // Aborting on errors makes a stray character fail the part; the default would skip it and
    // accept several spellings of one token.
    const auto decode = [](const QByteArray &part) {
        return QByteArray::fromBase64Encoding(part, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    };
    const auto sig = decode(parts[2]);
    const QByteArray expected = mac(parts[0] + '.' + parts[1], secret);
    // The sizes must match first, as sodium_memcmp reads expected.size() bytes from both; it takes
    // constant time, so timing does not tell how many bytes were right.
    if (!sig || sig.decoded.size() != expected.size()
        || sodium_memcmp(sig.decoded.constData(), expected.constData(), size_t(expected.size())) != 0)
        return std::nullopt;
    const auto header = decode(parts[0]);
    const auto payload = decode(parts[1]);
    if (!header || !payload)
        return std::nullopt;
    const QJsonDocument h = QJsonDocument::fromJson(*header);
    if (!h.isObject() || h.object().value(QStringLiteral("alg")).toString() != QStringLiteral("HS256"))
        return std::nullopt;
    const QJsonDocument p = QJsonDocument::fromJson(*payload);
    if (!p.isObject())
        return std::nullopt;
    const QJsonObject claims = p.object();
    // exp is the first second at which the token no longer counts: with exp 1000, nowSec 999
    // passes and 1000 fails.
    if (!claims.value(QStringLiteral("exp")).isDouble() || qint64(claims.value(QStringLiteral("exp")).toDouble()) <= nowSec)
        return std::nullopt;
    return claims;
}

} // namespace quillo::server::jwt

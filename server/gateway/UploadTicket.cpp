/*
 * Reads the ticket of an upload path in a fixed order: split, signature, decoding, values. The
 * signature covers the path and the claims as encoded text, so nothing is decoded or parsed before
 * it matches. Only user, size limit and expiry are checked here; kind, day, extension and hash may
 * come out empty.
 */
#include "gateway/UploadTicket.h"

#include "gateway/RequestSignature.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace quillo::server {

std::optional<UploadTicket> UploadTicket::read(const RequestSignature &signature, const QByteArray &path,
                                               const QString &ticket, qint64 nowMs)
{
    const qsizetype dot = ticket.lastIndexOf(QLatin1Char('.'));
    // Zero means empty claims, -1 no dot at all.
    if (dot <= 0 || ticket.size() > 2048)
        return std::nullopt;
    const QByteArray claims = ticket.left(dot).toLatin1();
    if (!RequestSignature::sameHex(ticket.mid(dot + 1).toLatin1().toLower(), signature.uploadSignature(path, claims)))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(
        claims, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(decoded.decoded).object();
    UploadTicket t{o.value(QStringLiteral("u")).toString(), o.value(QStringLiteral("k")).toString(),
                   o.value(QStringLiteral("d")).toString(), o.value(QStringLiteral("x")).toString(),
                   o.value(QStringLiteral("h")).toString(), qint64(o.value(QStringLiteral("l")).toDouble()),
                   qint64(o.value(QStringLiteral("e")).toDouble())};
    // A missing or non-numeric limit or expiry reads as 0 and is refused here.
    if (t.user.isEmpty() || t.maxBytes <= 0 || t.expiresMs <= nowMs)
        return std::nullopt;
    return t;
}

} // namespace quillo::server

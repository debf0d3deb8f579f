/*
 * Checks HMAC-signed requests and makes the signature for upload paths, both from the one secret.
 * accept() first drops outdated entries from m_seen, then tests the stamp and the signature, and
 * only then records it, so a refused request adds nothing there.
 */
#include "gateway/RequestSignature.h"

#include "core/Time.h"
#include "http/HttpRequest.h"

#include <QMessageAuthenticationCode>

#include <sodium.h>

namespace quillo::server {

bool RequestSignature::sameHex(const QByteArray &a, const QByteArray &b)
{
    // sodium_memcmp reads the same length from both, so the sizes are compared first.
    return a.size() == b.size() && sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

QByteArray RequestSignature::uploadSignature(const QByteArray &path, const QByteArray &claims) const
{
    return QMessageAuthenticationCode::hash("upload\n" + path + '\n' + claims, m_secret, QCryptographicHash::Sha256).toHex();
}

bool RequestSignature::accept(const HttpRequest &request)
{
    const qint64 now = timeutil::nowMs();
    for (auto it = m_seen.begin(); it != m_seen.end();)
        it = it.value() <= now ? m_seen.erase(it) : std::next(it);

    const QByteArray time = request.value("x-quillo-time");
    const QByteArray signature = request.value("x-quillo-signature").toLower();
    bool ok = false;
    const qint64 stamp = time.toLongLong(&ok);
    if (!ok || std::abs(now - stamp) > kWindowMs || signature.size() != 64 || m_seen.contains(signature))
        return false;
    const QByteArray message = QByteArray(methodName(request.method())) + '\n' + request.path().toLatin1() + '\n' + time
                               + '\n' + request.body();
    if (!sameHex(signature, QMessageAuthenticationCode::hash(message, m_secret, QCryptographicHash::Sha256).toHex()))
        return false;
    // A stamp of 100000 is accepted up to 160000 and its entry kept until 220000, so the entry
    // outlasts the window.
    m_seen.insert(signature, stamp + 2 * kWindowMs);
    return true;
}

} // namespace quillo::server

#pragma once

#include <QByteArray>
#include <QHash>

namespace quillo::server {

class HttpRequest;

// Requests from the Nakama module carry an HMAC-SHA-256 over the method, path, time stamp and
// body, made with the secret both share. A signature is good for a minute around its time stamp
// and only once.
class RequestSignature
{
public:
    static constexpr qint64 kWindowMs = 60 * 1000;

    explicit RequestSignature(QByteArray secret) : m_secret(std::move(secret)) {}

    bool accept(const HttpRequest &request);
    // The signature of an upload path's claims, as the module makes it.
    QByteArray uploadSignature(const QByteArray &path, const QByteArray &claims) const;
    static bool sameHex(const QByteArray &a, const QByteArray &b);

private:
    QByteArray m_secret;
    QHash<QByteArray, qint64> m_seen;  // signature -> when it may be forgotten
};

} // namespace quillo::server

#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillo::server {

class RequestSignature;

// What the Nakama module signed into a one-time upload path ("?t=<claims>.<signature>"): the
// user, the kind, what the bytes must be, the size limit and the expiry. A ticket whose signature
// does not match its path, or that has expired, is no ticket.
struct UploadTicket
{
    QString user;
    QString kind;   // "photo", "emoticon", "file", "avatar"
    QString day;    // media only
    QString ext;    // media only
    QString hash;   // emoticons: SHA-256 of the bytes, 64 lower-case hex digits
    qint64 maxBytes = 0;
    qint64 expiresMs = 0;

    static std::optional<UploadTicket> read(const RequestSignature &signature, const QByteArray &path,
                                            const QString &ticket, qint64 nowMs);
};

} // namespace quillo::server

/*
 * Hashes passwords with argon2id and checks them, over their UTF-8 bytes; salt and cost travel
 * inside the hash text, so checking needs nothing else.
 */
#include "auth/Passwords.h"

#include "core/ApiError.h"

#include <sodium.h>

namespace quillo::server::passwords {

QString hash(const QString &password)
{
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // Fails mainly when libsodium cannot allocate the memory for the run, hence an internal error
    // and not bad input.
    if (crypto_pwhash_str_alg(out, utf8.constData(), quint64(utf8.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        fail(grpc::Internal, QStringLiteral("Internal server error."));
    return QString::fromLatin1(out);
}

bool verify(const QString &password, const QString &hash)
{
    if (hash.isEmpty())
        return false;
    const QByteArray utf8 = password.toUtf8();
    const QByteArray stored = hash.toLatin1();
    return crypto_pwhash_str_verify(stored.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}

} // namespace quillo::server::passwords

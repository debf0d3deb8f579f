#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillo::server {

// Keys derived from the server's data key: sealing of birth dates and keyed hashes of e-mail
// addresses and codes, so that neither a birth date nor a code is ever stored in the clear and
// a stolen database alone cannot reverse them.
class DataCrypto
{
public:
    explicit DataCrypto(const QByteArray &dataKey);

    // Sealed with XChaCha20-Poly1305; `owner` (the user id) is bound as associated data, so a
    // sealed value cannot be moved to another account.
    QByteArray seal(const QString &plain, const QString &owner) const;
    std::optional<QString> open(const QByteArray &sealed, const QString &owner) const;

    // The lower-cased, trimmed address under a keyed hash.
    QByteArray addressHash(const QString &email) const;
    QByteArray codeHash(const QByteArray &addressHash, const QString &purpose, const QString &code) const;

    static bool sameBytes(const QByteArray &a, const QByteArray &b);
    // A hash for long random secrets (upload tokens).
    static QByteArray tokenHash(const QString &token);
    // Uniform random whole number below `bound`.
    static quint32 uniform(quint32 bound);
    static QString randomHex(int bytes);

private:
    QByteArray m_sealKey;
    QByteArray m_addressKey;
    QByteArray m_codeKey;
};

} // namespace quillo::server

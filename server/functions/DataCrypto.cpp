/*
 * Seals short texts and hashes addresses, codes and tokens with libsodium. The constructor splits
 * the data key into three subkeys, one each for sealing, addresses and codes, so no key serves two
 * purposes. A sealed value carries its own nonce, and open needs the same data key and the same
 * owner that seal had. Hashes go one way: a check hashes the input again and compares the results.
 */
#include "functions/DataCrypto.h"

#include <sodium.h>

#include <stdexcept>

namespace quillo::server {
namespace {

// The context is exactly 8 bytes, plus the NUL. It takes part in the derivation, so changing it
// changes the subkeys and makes values sealed earlier impossible to open.
constexpr char kContext[crypto_kdf_CONTEXTBYTES + 1] = "quillofn";

const unsigned char *bytes(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }
unsigned char *bytes(QByteArray &b) { return reinterpret_cast<unsigned char *>(b.data()); }

QByteArray subkey(const QByteArray &master, quint64 id)
{
    // The derivation reads 32 bytes whatever the array holds, so a shorter key would be read past
    // its end.
    if (master.size() != crypto_kdf_KEYBYTES)
        throw std::runtime_error("the data key must be 32 bytes");
    QByteArray key(32, Qt::Uninitialized);
    crypto_kdf_derive_from_key(bytes(key), size_t(key.size()), id, kContext, bytes(master));
    return key;
}

QByteArray keyedHash(const QByteArray &key, const QByteArray &message)
{
    QByteArray out(32, Qt::Uninitialized);
    crypto_generichash(bytes(out), size_t(out.size()), bytes(message), quint64(message.size()), bytes(key),
                       size_t(key.size()));
    return out;
}

} // namespace

// The numbers 1, 2 and 3 are part of the stored format: renumbering them breaks existing sealed
// values and hashes.
DataCrypto::DataCrypto(const QByteArray &dataKey)
    : m_sealKey(subkey(dataKey, 1)), m_addressKey(subkey(dataKey, 2)), m_codeKey(subkey(dataKey, 3))
{
}

QByteArray DataCrypto::seal(const QString &plain, const QString &owner) const
{
    const QByteArray message = plain.toUtf8();
    const QByteArray ad = owner.toUtf8();
    // Layout is nonce (24 bytes), ciphertext, tag (16 bytes): a text of 10 bytes seals to 50.
    QByteArray out(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + message.size()
                       + crypto_aead_xchacha20poly1305_ietf_ABYTES,
                   Qt::Uninitialized);
    unsigned char *nonce = bytes(out);
    // A fresh nonce for each call means that sealing the same text twice gives different bytes, so
    // sealed values cannot be compared or searched.
    randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &written,
                                               bytes(message), quint64(message.size()), bytes(ad),
                                               quint64(ad.size()), nullptr, nonce, bytes(m_sealKey));
    return out;
}

std::optional<QString> DataCrypto::open(const QByteArray &sealed, const QString &owner) const
{
    constexpr int overhead = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES;
    // Keeps the size below from going negative; exactly 40 bytes is a sealed empty text.
    if (sealed.size() < overhead)
        return std::nullopt;
    const QByteArray ad = owner.toUtf8();
    QByteArray plain(sealed.size() - overhead, Qt::Uninitialized);
    unsigned long long written = 0;
    const unsigned char *nonce = bytes(sealed);
    // Fails alike for changed bytes, another data key or another owner.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(bytes(plain), &written, nullptr,
                                                   nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
                                                   quint64(sealed.size() - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES),
                                                   bytes(ad), quint64(ad.size()), nonce, bytes(m_sealKey))
        != 0)
        return std::nullopt;
    plain.truncate(qsizetype(written));
    return QString::fromUtf8(plain);
}

QByteArray DataCrypto::addressHash(const QString &email) const
{
    return keyedHash(m_addressKey, email.trimmed().toLower().toUtf8());
}

QByteArray DataCrypto::codeHash(const QByteArray &addressHash, const QString &purpose, const QString &code) const
{
    // The zero byte keeps purpose and code apart; without it "ab" with "c" would hash like "a"
    // with "bc".
    return keyedHash(m_codeKey, addressHash + purpose.toUtf8() + '\0' + code.toUtf8());
}

bool DataCrypto::sameBytes(const QByteArray &a, const QByteArray &b)
{
    // Sizes must match first, as sodium_memcmp reads the same count from both; its time does not
    // depend on where the bytes differ.
    return a.size() == b.size() && sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

QByteArray DataCrypto::tokenHash(const QString &token)
{
    const QByteArray message = token.toUtf8();
    QByteArray out(32, Qt::Uninitialized);
    // No key is used, so the hash does not depend on the data key.
    crypto_generichash(bytes(out), size_t(out.size()), bytes(message), quint64(message.size()), nullptr, 0);
    return out;
}

quint32 DataCrypto::uniform(quint32 bound) { return randombytes_uniform(bound); }

QString DataCrypto::randomHex(int count)
{
    QByteArray raw(count, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(count));
    return QString::fromLatin1(raw.toHex());
}

} // namespace quillo::server

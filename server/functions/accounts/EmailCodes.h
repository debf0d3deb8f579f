#pragma once

#include <QByteArray>
#include <QString>

namespace quillo::server {

class Database;
class DataCrypto;
struct FunctionSettings;

// Six-digit e-mail codes per address and purpose ("signup", "reset"). Only a keyed hash of each
// code is kept; a new code replaces the old one. A code expires after the code lifetime, locks
// after five wrong tries, and once checked stays usable for the verified lifetime.
class EmailCodes
{
public:
    static constexpr int kMaxTries = 5;

    EmailCodes(Database &db, const FunctionSettings &settings, const DataCrypto &crypto)
        : m_db(db), m_settings(settings), m_crypto(crypto)
    {
    }

    static QString newCode();
    void store(const QByteArray &addressHash, const QString &purpose, const QString &code);
    // BAD_CODE, CODE_EXPIRED or CODE_LOCKED; on success the code counts as checked.
    void check(const QByteArray &addressHash, const QString &purpose, const QString &code);
    // As check, and the code must have been checked before (the sign-up and reset steps).
    void requireChecked(const QByteArray &addressHash, const QString &purpose, const QString &code);
    // Counts a failed step made with a right code (a wrong birth date); CODE_LOCKED at the limit.
    void countMiss(const QByteArray &addressHash, const QString &purpose);
    void consume(const QByteArray &addressHash, const QString &purpose);
    void forget(const QByteArray &addressHash);
    void purge();

private:
    void verify(const QByteArray &addressHash, const QString &purpose, const QString &code, bool mustBeChecked);

    Database &m_db;
    const FunctionSettings &m_settings;
    const DataCrypto &m_crypto;
};

} // namespace quillo::server

/*
 * Keeps one row per address hash and purpose in email_codes and tests submitted codes against it.
 * A code made by newCode is stored unchecked. check and requireChecked both run verify, which
 * refuses or returns: check marks the row checked, while requireChecked needs that mark already
 * there. The row stays until consume, forget or purge deletes it, so one checked code can serve
 * several steps.
 */
#include "functions/accounts/EmailCodes.h"

#include "core/Time.h"
#include "functions/DataCrypto.h"
#include "functions/FunctionSettings.h"
#include "functions/Payload.h"
#include "store/Database.h"

#include <QRegularExpression>

namespace quillo::server {

QString EmailCodes::newCode()
{
    // The number is padded with zeros to six digits, so 42 becomes "000042". The code stays text
    // throughout, as those zeros are part of what is hashed.
    return QStringLiteral("%1").arg(DataCrypto::uniform(1000000), 6, 10, QLatin1Char('0'));
}

void EmailCodes::store(const QByteArray &addressHash, const QString &purpose, const QString &code)
{
    // Replacing the row also sets tries and verified back to 0, so a new code lifts the lock of
    // the old one and has to be checked afresh.
    m_db.exec(QStringLiteral("INSERT OR REPLACE INTO email_codes (address_hash, purpose, code_hash, expires_ms, "
                             "tries, verified) VALUES (?, ?, ?, ?, 0, 0)"),
              {addressHash, purpose, m_crypto.codeHash(addressHash, purpose, code),
               timeutil::nowMs() + m_settings.codeLifetimeSec * 1000});
}

void EmailCodes::check(const QByteArray &addressHash, const QString &purpose, const QString &code)
{
    verify(addressHash, purpose, code, false);
}

void EmailCodes::requireChecked(const QByteArray &addressHash, const QString &purpose, const QString &code)
{
    verify(addressHash, purpose, code, true);
}

void EmailCodes::verify(const QByteArray &addressHash, const QString &purpose, const QString &code, bool mustBeChecked)
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT code_hash, expires_ms, tries, verified FROM email_codes "
                                           "WHERE address_hash = ? AND purpose = ?"),
                            {addressHash, purpose});
    // Without a live code there is nothing to compare with: the user has to ask for one.
    if (!q.next())
        refuse(QStringLiteral("CODE_EXPIRED"), grpc::FailedPrecondition);
    const QByteArray stored = column(q, "code_hash").toByteArray();
    const qint64 expires = column(q, "expires_ms").toLongLong();
    const int tries = column(q, "tries").toInt();
    const bool checked = column(q, "verified").toInt() != 0;
    // The lock comes before the comparison, so after five misses even the right code is refused.
    if (tries >= kMaxTries)
        refuse(QStringLiteral("CODE_LOCKED"), grpc::FailedPrecondition);
    if (timeutil::nowMs() >= expires)
        refuse(QStringLiteral("CODE_EXPIRED"), grpc::FailedPrecondition);

    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    // The hash takes in address and purpose, so a code stored for one purpose does not match under
    // another.
    const bool right = sixDigits.match(code).hasMatch()
                       && DataCrypto::sameBytes(stored, m_crypto.codeHash(addressHash, purpose, code));
    if (!right) {
        // countMiss refuses by itself on the fifth miss, so BAD_CODE below answers misses one to
        // four.
        countMiss(addressHash, purpose);
        refuse(QStringLiteral("BAD_CODE"));
    }
    // The code was right here, so no miss is counted.
    if (mustBeChecked && !checked)
        refuse(QStringLiteral("BAD_CODE"));
    // Only the first successful check moves the expiry; repeated checks cannot keep a code alive.
    // The tries are left as they are.
    if (!checked)
        m_db.exec(QStringLiteral("UPDATE email_codes SET verified = 1, expires_ms = ? "
                                 "WHERE address_hash = ? AND purpose = ?"),
                  {timeutil::nowMs() + m_settings.verifiedCodeLifetimeSec * 1000, addressHash, purpose});
}

void EmailCodes::countMiss(const QByteArray &addressHash, const QString &purpose)
{
    m_db.exec(QStringLiteral("UPDATE email_codes SET tries = tries + 1 WHERE address_hash = ? AND purpose = ?"),
              {addressHash, purpose});
    // Read back after the increment, so the miss that reaches the limit already reports the lock.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT tries FROM email_codes WHERE address_hash = ? AND purpose = ?"),
                            {addressHash, purpose});
    if (q.next() && column(q, "tries").toInt() >= kMaxTries)
        refuse(QStringLiteral("CODE_LOCKED"), grpc::FailedPrecondition);
}

void EmailCodes::consume(const QByteArray &addressHash, const QString &purpose)
{
    m_db.exec(QStringLiteral("DELETE FROM email_codes WHERE address_hash = ? AND purpose = ?"), {addressHash, purpose});
}

void EmailCodes::forget(const QByteArray &addressHash)
{
    m_db.exec(QStringLiteral("DELETE FROM email_codes WHERE address_hash = ?"), {addressHash});
}

void EmailCodes::purge()
{
    m_db.exec(QStringLiteral("DELETE FROM email_codes WHERE expires_ms <= ?"), {timeutil::nowMs()});
}

} // namespace quillo::server

/*
 * Keeps each photo as one avatar_uploads row and one JPEG named after its id. reserve() creates
 * the row with a token hash, fits() and store() judge and take the upload, and stored = 1 then
 * makes the picture visible to isUsable() and isStored(). The row is changed before a file is
 * deleted, so a picture stops being offered before it disappears. purge() clears rows that were
 * never used or were removed once they no longer matter to the daily limit.
 */
#include "functions/accounts/Avatars.h"

#include "core/Time.h"
#include "functions/DataCrypto.h"
#include "functions/FunctionSettings.h"
#include "functions/Payload.h"
#include "functions/accounts/StorageQuota.h"
#include "http/ContentCheck.h"
#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcAvatars, "quillo.server.avatars")

namespace quillo::server {
namespace {

// One day, 86,400,000 ms. reserve() counts rows younger than this and purge() deletes only older
// ones, so the two must keep using the same value.
constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;

} // namespace

// Guards the places where an id becomes part of a file name; the 32 hex digits are the 16 random
// bytes made in reserve().
bool Avatars::isId(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    return form.match(text).hasMatch();
}

QString Avatars::fileOf(const QString &id) const
{
    return QDir(m_settings.avatarsDir).filePath(id + QStringLiteral(".jpg"));
}

Avatars::Reservation Avatars::reserve(const QString &ownerId)
{
    const qint64 now = timeutil::nowMs();
    // The window slides with the clock and does not restart at midnight. Unused and removed
    // uploads count too: with a limit of 5, the fifth reservation sees 4 rows and passes, the
    // sixth sees 5 and is refused.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT COUNT(*) AS reserved FROM avatar_uploads WHERE owner_id = ? AND create_ms > ?"),
                            {ownerId, now - kDayMs});
    if (q.next() && column(q, "reserved").toInt() >= m_settings.avatarDayLimit)
        refuse(QStringLiteral("AVATAR_DAY_LIMIT"), grpc::FailedPrecondition);
    const QString id = DataCrypto::randomHex(16);
    const QString token = DataCrypto::randomHex(32);
    m_db.exec(QStringLiteral("INSERT INTO avatar_uploads (id, owner_id, token_hash, create_ms) VALUES (?, ?, ?, ?)"),
              {id, ownerId, DataCrypto::tokenHash(token), now});
    // The token travels in the query, which the request log leaves out.
    return {id, QStringLiteral("/upload/avatars/%1?token=%2").arg(id, token)};
}

int Avatars::store(const QString &id, const QString &token, const QByteArray &contentType, const QByteArray &body)
{
    if (!isId(id))
        return 404;
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT owner_id, token_hash, create_ms FROM avatar_uploads "
                                           "WHERE id = ? AND stored = 0 AND removed = 0 AND token_hash IS NOT NULL"),
                            {id});
    // With a lifetime of 600 s, an upload 600,000 ms after the reservation is still taken and one
    // a millisecond later is not. Unknown, used, wrong and expired paths all give the same 404.
    if (!q.next() || !DataCrypto::sameBytes(column(q, "token_hash").toByteArray(), DataCrypto::tokenHash(token))
        || timeutil::nowMs() - column(q, "create_ms").toLongLong() > m_settings.uploadPathLifetimeSec * 1000)
        return 404;
    // Parameters are cut off first, so "image/JPEG; q=1" is read as "image/jpeg". The declared
    // type and the type found in the bytes must both be JPEG.
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    if (type != "image/jpeg" || content::pictureType(body) != "image/jpeg")
        return 415;
    // Measured on the body actually received; fits() saw only the announced length, and the
    // owner's room may have changed since.
    if (!m_quota.fits(column(q, "owner_id").toString(), body.size()))
        return 507;
    if (!QDir().mkpath(m_settings.avatarsDir))
        fail(grpc::Internal, QStringLiteral("Internal server error."));
    // QSaveFile writes to a temporary file and renames it on commit(), so a failed write leaves no
    // half picture. The row is updated only afterwards, so after a failure the path can be used
    // again.
    QSaveFile file(fileOf(id));
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit()) {
        qCCritical(lcAvatars).noquote() << "cannot write avatar" << id;
        fail(grpc::Internal, QStringLiteral("Internal server error."));
    }
    // The path is used up: the token hash goes with it.
    m_db.exec(QStringLiteral("UPDATE avatar_uploads SET stored = 1, token_hash = NULL, size = ? WHERE id = ?"),
              {body.size(), id});
    return 201;
}

bool Avatars::fits(const QString &id, qint64 bytes)
{
    if (!isId(id))
        return true;
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT owner_id FROM avatar_uploads WHERE id = ? AND stored = 0"), {id});
    return !q.next() || m_quota.fits(column(q, "owner_id").toString(), bytes);
}

bool Avatars::isUsable(const QString &id, const QString &ownerId)
{
    return isId(id)
           && m_db.exec(QStringLiteral("SELECT 1 FROM avatar_uploads WHERE id = ? AND owner_id = ? AND stored = 1 "
                                       "AND removed = 0"),
                        {id, ownerId})
                  .next();
}

bool Avatars::isStored(const QString &id)
{
    return isId(id)
           && m_db.exec(QStringLiteral("SELECT 1 FROM avatar_uploads WHERE id = ? AND stored = 1 AND removed = 0"), {id})
                  .next();
}

// Called within the sign-up transaction to move a guest's photo to the new account; the file stays
// put, as its name depends on the id alone.
void Avatars::transfer(const QString &id, const QString &newOwnerId)
{
    m_db.exec(QStringLiteral("UPDATE avatar_uploads SET owner_id = ? WHERE id = ?"), {newOwnerId, id});
}

void Avatars::remove(const QString &id)
{
    m_db.exec(QStringLiteral("UPDATE avatar_uploads SET removed = 1 WHERE id = ?"), {id});
    deleteFiles({id});
}

QStringList Avatars::forgetOwner(const QString &ownerId)
{
    QStringList ids;
    // The ids are collected before the delete, because afterwards nothing links the files to their
    // owner.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT id FROM avatar_uploads WHERE owner_id = ?"), {ownerId});
    while (q.next())
        ids << column(q, "id").toString();
    m_db.exec(QStringLiteral("DELETE FROM avatar_uploads WHERE owner_id = ?"), {ownerId});
    return ids;
}

void Avatars::deleteFiles(const QStringList &ids)
{
    for (const QString &id : ids)
        if (isId(id))
            QFile::remove(fileOf(id));
}

void Avatars::purge()
{
    const qint64 now = timeutil::nowMs();
    // Paths never used expire; their rows stay a day for the daily limit, then go.
    QStringList stale;
    // Stored pictures still in use are left out however old they are.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT id FROM avatar_uploads WHERE (stored = 0 OR removed = 1) "
                                           "AND create_ms <= ?"),
                            {now - kDayMs});
    while (q.next())
        stale << column(q, "id").toString();
    for (const QString &id : stale)
        m_db.exec(QStringLiteral("DELETE FROM avatar_uploads WHERE id = ?"), {id});
    // Younger unused rows stay for the daily count but lose their token hash, and store() takes no
    // row without one.
    m_db.exec(QStringLiteral("UPDATE avatar_uploads SET token_hash = NULL WHERE stored = 0 AND create_ms <= ?"),
              {now - m_settings.uploadPathLifetimeSec * 1000});
}

} // namespace quillo::server

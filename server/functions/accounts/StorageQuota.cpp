/*
 * Sums a user's stored bytes afresh on each question and compares them with the quota.
 */
#include "functions/accounts/StorageQuota.h"

#include "functions/FunctionSettings.h"
#include "functions/Payload.h"
#include "store/Database.h"

namespace quillo::server {

qint64 StorageQuota::usedBy(const QString &userId)
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT COALESCE(SUM(size), 0) AS used FROM avatar_uploads "
                                           "WHERE owner_id = ? AND stored = 1 AND removed = 0"),
                            {userId});
    // Media count as 0 until mediaBytesOf is set.
    const qint64 avatars = q.next() ? column(q, "used").toLongLong() : 0;
    return avatars + (mediaBytesOf ? mediaBytesOf(userId) : 0);
}

bool StorageQuota::fits(const QString &userId, qint64 bytes)
{
    // Filling the share exactly is allowed: with a quota of 100 and 90 used, 10 fit and 11 do not.
    // At 100 used, requireRoom refuses.
    return usedBy(userId) + bytes <= m_settings.storageQuotaBytes;
}

void StorageQuota::requireRoom(const QString &userId)
{
    if (usedBy(userId) >= m_settings.storageQuotaBytes)
        refuse(QStringLiteral("STORAGE_FULL"), grpc::ResourceExhausted);
}

HttpAnswer StorageQuota::full()
{
    return HttpAnswer::error(507, grpc::ResourceExhausted, QStringLiteral("STORAGE_FULL"));
}

} // namespace quillo::server

#include "functions/accounts/LoginGuard.h"

#include "core/ApiError.h"
#include "core/Time.h"
#include "functions/FunctionSettings.h"
#include "store/Database.h"

namespace quillo::server {

void LoginGuard::locked(qint64 msLeft)
{
    const qint64 seconds = std::max<qint64>(1, (msLeft + 999) / 1000);
    fail(grpc::PermissionDenied, QStringLiteral("LOGIN_LOCKED:%1").arg(seconds));
}

void LoginGuard::beforeCheck(const QString &userId)
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT locked_until_ms FROM login_failures WHERE user_id = ?"), {userId});
    if (!q.next())
        return;
    const qint64 until = column(q, "locked_until_ms").toLongLong();
    const qint64 now = timeutil::nowMs();
    if (until > now)
        locked(until - now);
    if (until > 0)
        forget(userId);
}

void LoginGuard::afterCheck(const QString &userId, bool passed)
{
    if (passed) {
        forget(userId);
        return;
    }
    m_db.exec(QStringLiteral("INSERT INTO login_failures (user_id, failures) VALUES (?, 1) "
                             "ON CONFLICT(user_id) DO UPDATE SET failures = failures + 1"),
              {userId});
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT failures FROM login_failures WHERE user_id = ?"), {userId});
    if (q.next() && column(q, "failures").toInt() >= kMaxFailures) {
        const qint64 lockMs = m_settings.loginLockSec * 1000;
        m_db.exec(QStringLiteral("UPDATE login_failures SET locked_until_ms = ? WHERE user_id = ?"),
                  {timeutil::nowMs() + lockMs, userId});
        locked(lockMs);
    }
}

void LoginGuard::forget(const QString &userId)
{
    m_db.exec(QStringLiteral("DELETE FROM login_failures WHERE user_id = ?"), {userId});
}

void LoginGuard::purge()
{
    m_db.exec(QStringLiteral("DELETE FROM login_failures WHERE locked_until_ms > 0 AND locked_until_ms <= ?"),
              {timeutil::nowMs()});
}

} // namespace quillo::server

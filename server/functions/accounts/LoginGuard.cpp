/*
 * Brackets every password check: beforeCheck refuses or admits an attempt, and afterCheck books
 * its result. Each admitted attempt is held in running, in one count per account and address and
 * one per address, until afterCheck takes it out, so each beforeCheck that returns needs exactly
 * one afterCheck. Refusals leave by exception.
 */
#include "functions/accounts/LoginGuard.h"

#include "core/ApiError.h"
#include "core/Time.h"
#include "functions/FunctionSettings.h"

namespace quillo::server {

LoginGuard::LoginGuard(const FunctionSettings &settings)
    : m_settings(settings), m_attempts(settings.signInLimit, settings.rateWindowSec * 1000)
{
}

void LoginGuard::locked(qint64 msLeft)
{
    // Rounded up, so that a client waiting that long finds the lock over: 1001 ms left gives 2
    // seconds.
    const qint64 seconds = std::max<qint64>(1, (msLeft + 999) / 1000);
    fail(grpc::PermissionDenied, QStringLiteral("LOGIN_LOCKED:%1").arg(seconds));
}

void LoginGuard::refuseWhileLocked(Count &count, qint64 now)
{
    if (count.lockedUntilMs > now)
        locked(count.lockedUntilMs - now);
    // An ended lock clears the failures but keeps running, because those checks will still be
    // subtracted in afterCheck.
    if (count.lockedUntilMs > 0)
        count = {0, count.running, 0, 0};
}

void LoginGuard::beforeCheck(const QString &account, const QString &source)
{
    const qint64 now = timeutil::nowMs();
    const qint64 lockMs = m_settings.loginLockSec * 1000;
    Count &bySource = m_sources[source];
    refuseWhileLocked(bySource, now);
    // Failures of an address lapse once the lock time has passed since the first of them.
    if (bySource.sinceMs > 0 && now - bySource.sinceMs >= lockMs)
        bySource = {0, bySource.running, 0, 0};
    Count &byAccount = m_accounts[{account, source}];
    refuseWhileLocked(byAccount, now);
    // With 3 failures and 2 checks running the next attempt is refused, though no lock is recorded
    // yet.
    if (byAccount.failures + byAccount.running >= kMaxFailures
        || bySource.failures + bySource.running >= m_settings.signInAddressFailures)
        locked(lockMs);
    // Taken after the lock tests, so refused attempts use up no allowance, and before the
    // increments, so a refusal here leaves running balanced.
    if (!m_attempts.take(source))
        fail(grpc::ResourceExhausted, QStringLiteral("Too many sign-in attempts, try again later."));
    ++byAccount.running;
    ++bySource.running;
}

void LoginGuard::afterCheck(const QString &account, const QString &source, bool passed)
{
    const qint64 now = timeutil::nowMs();
    const qint64 lockMs = m_settings.loginLockSec * 1000;
    Count &bySource = m_sources[source];
    Count &byAccount = m_accounts[{account, source}];
    --bySource.running;
    --byAccount.running;
    // The address keeps its failures, so one right password does not clear guesses at other
    // accounts.
    if (passed) {
        byAccount.failures = 0;
        return;
    }
    for (Count *count : {&bySource, &byAccount}) {
        if (count->failures++ == 0)
            count->sinceMs = now;
    }
    const bool sourceLocked = bySource.failures >= m_settings.signInAddressFailures;
    const bool accountLocked = byAccount.failures >= kMaxFailures;
    // Both locks are written before locked throws.
    if (sourceLocked)
        bySource.lockedUntilMs = now + lockMs;
    if (accountLocked)
        byAccount.lockedUntilMs = now + lockMs;
    if (sourceLocked || accountLocked)
        locked(lockMs);
}

void LoginGuard::forget(const QString &userId)
{
    for (auto it = m_accounts.begin(); it != m_accounts.end();) {
        if (it.key().first != userId) {
            ++it;
        } else if (it->running > 0) {
            *it = {0, it->running, 0, 0};
            ++it;
        } else {
            it = m_accounts.erase(it);
        }
    }
}

void LoginGuard::purge()
{
    const qint64 now = timeutil::nowMs();
    const qint64 lockMs = m_settings.loginLockSec * 1000;
    // A count idle for a day goes as well: it only keeps five wrong passwords in a row apart.
    const auto stale = [&](const Count &c) {
        // A locked count goes when its lock has ended, an unlocked one when it has no failures or
        // has aged out.
        return c.running == 0 && (c.lockedUntilMs > 0 ? c.lockedUntilMs <= now
                                                        : c.failures == 0 || now - c.sinceMs >= std::max<qint64>(lockMs, 24 * 3600 * 1000));
    };
    m_accounts.removeIf([&](const auto &entry) { return stale(entry.value()); });
    m_sources.removeIf([&](const auto &entry) { return stale(entry.value()); });
}

} // namespace quillo::server

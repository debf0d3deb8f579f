#pragma once

#include "auth/PasswordGuard.h"
#include "auth/RateLimiter.h"

#include <QHash>
#include <QPair>

namespace quillo::server {

struct FunctionSettings;

// Five wrong passwords in a row for one account from one address lock that account's sign-in
// from that address for the lock time: every attempt from there, right or wrong, is then refused
// with "LOGIN_LOCKED:<seconds left>", while the owner signs in from elsewhere. A right password
// clears the count; the count starts again when a lock has ended. An address with too many wrong
// passwords across accounts within the lock time is locked for every account, and an address
// gets a bounded number of sign-ins per window. Checks still running count as failures until
// they end, so a burst cannot try more passwords than a row would. Kept in memory.
class LoginGuard : public PasswordGuard
{
public:
    static constexpr int kMaxFailures = 5;

    explicit LoginGuard(const FunctionSettings &settings);

    void beforeCheck(const QString &account, const QString &source) override;
    void afterCheck(const QString &account, const QString &source, bool passed) override;
    // The counts and locks of the user from every address (a reset password, a deleted account).
    void forget(const QString &userId);
    void purge();

private:
    struct Count
    {
        int failures = 0;
        int running = 0;
        qint64 sinceMs = 0;  // first failure counted
        qint64 lockedUntilMs = 0;
    };

    [[noreturn]] static void locked(qint64 msLeft);
    static void refuseWhileLocked(Count &count, qint64 now);

    const FunctionSettings &m_settings;
    QHash<QPair<QString, QString>, Count> m_accounts;  // by (account, address)
    QHash<QString, Count> m_sources;                    // by address, across accounts
    RateLimiter m_attempts;
};

} // namespace quillo::server

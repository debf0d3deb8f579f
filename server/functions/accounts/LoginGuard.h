#pragma once

#include "auth/PasswordGuard.h"

namespace quillo::server {

class Database;
struct FunctionSettings;

// Five wrong passwords in a row lock the account's sign-in for the lock time: every attempt,
// right or wrong, is then refused with "LOGIN_LOCKED:<seconds left>". A right password clears
// the count; the count starts again when a lock has ended.
class LoginGuard : public PasswordGuard
{
public:
    static constexpr int kMaxFailures = 5;

    LoginGuard(Database &db, const FunctionSettings &settings) : m_db(db), m_settings(settings) {}

    void beforeCheck(const QString &userId) override;
    void afterCheck(const QString &userId, bool passed) override;
    // The count and any lock of the user (a reset password, a deleted account).
    void forget(const QString &userId);
    void purge();

private:
    [[noreturn]] static void locked(qint64 msLeft);

    Database &m_db;
    const FunctionSettings &m_settings;
};

} // namespace quillo::server

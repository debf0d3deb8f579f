#pragma once

#include "auth/PasswordWorkers.h"
#include "auth/Sessions.h"
#include "store/Users.h"

#include <QFuture>

namespace quillo::server {

class PasswordGuard;
struct AuthSettings;

struct AuthResult
{
    bool created = false;
    SessionTokens tokens;
};

// Device and e-mail accounts: sign-in, creation and the validation rules of their fields.
class Accounts
{
public:
    Accounts(Database &db, Users &users, Sessions &sessions, const AuthSettings &settings);

    AuthResult authenticateDevice(const QString &deviceId, bool create, const QString &username);
    // An empty e-mail with a user name signs in by user name. The password is checked on the
    // password workers; a name without an account takes as long and is answered like a wrong
    // password. `source` is the caller's address, for the guard.
    QFuture<AuthResult> authenticateEmail(const QString &email, const QString &password, bool create,
                                          const QString &username, const QString &source);
    // For the sign-up server function: a new e-mail account; the user name must be free.
    UserRecord createEmailAccount(const QString &email, const QString &password, const QString &username,
                                  const QString &displayName = {}, const QString &metadata = QStringLiteral("{}"));

    // Checks the account's password on the password workers through the guard (when one is set):
    // false for a wrong one.
    QFuture<bool> verifyPassword(const QString &userId, const QString &password, const QString &source);
    // A new password's hash, made on the password workers.
    QFuture<QString> hashPassword(const QString &password) { return m_workers.hash(password); }
    void setPasswordGuard(PasswordGuard *guard) { m_guard = guard; }

    static void checkUsername(const QString &username);
    static QString checkedEmail(const QString &email);
    static void checkPassword(const QString &password);

private:
    QString freeUsername(const QString &wanted);
    QFuture<bool> guardedCheck(const QString &account, const QString &password, const QString &hash,
                               const QString &source);
    QFuture<AuthResult> signIn(const std::optional<UserRecord> &user, const QString &account, const QString &password,
                               const QString &source);

    Database &m_db;
    Users &m_users;
    Sessions &m_sessions;
    const AuthSettings &m_settings;
    PasswordGuard *m_guard = nullptr;
    PasswordWorkers m_workers;
};

} // namespace quillo::server

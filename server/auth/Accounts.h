#pragma once

#include "auth/Sessions.h"
#include "store/Users.h"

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
    // An empty e-mail with a user name signs in by user name.
    AuthResult authenticateEmail(const QString &email, const QString &password, bool create,
                                 const QString &username);
    // For the sign-up server function: a new e-mail account; the user name must be free.
    UserRecord createEmailAccount(const QString &email, const QString &password, const QString &username,
                                  const QString &displayName = {}, const QString &metadata = QStringLiteral("{}"));

    // Checks the account's password through the guard (when one is set): false for a wrong one.
    bool verifyPassword(const QString &userId, const QString &password);
    void setPasswordGuard(PasswordGuard *guard) { m_guard = guard; }

    static void checkUsername(const QString &username);
    static QString checkedEmail(const QString &email);
    static void checkPassword(const QString &password);

private:
    QString freeUsername(const QString &wanted);

    Database &m_db;
    Users &m_users;
    Sessions &m_sessions;
    const AuthSettings &m_settings;
    PasswordGuard *m_guard = nullptr;
};

} // namespace quillo::server

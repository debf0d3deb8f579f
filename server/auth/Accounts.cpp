/*
 * Signs users in by device id, e-mail or user name, creates accounts, and checks their fields.
 * Device sign-in is answered at once; password sign-in goes through signIn and guardedCheck, which
 * hands the hash check to the password workers and finishes in continuations. Those continuations
 * use this object, so it must outlive its pending checks. New accounts are looked up and inserted
 * within one Transaction, while slow hashing stays outside it.
 */
#include "auth/Accounts.h"

#include "auth/AuthSettings.h"
#include "auth/PasswordGuard.h"
#include "auth/Passwords.h"
#include "core/ApiError.h"
#include "core/Ids.h"
#include "store/Database.h"

#include <QJsonDocument>

namespace quillo::server {
namespace {

// Format characters include the zero-width joiner: they are invisible, so two names could look
// alike and still differ.
bool hasSpaceOrControl(const QString &text)
{
    for (const QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return true;
    return false;
}

[[noreturn]] void notFound() { fail(grpc::NotFound, QStringLiteral("User account not found.")); }
// Also the answer for a name without an account: nobody learns which names have one.
[[noreturn]] void badCredentials() { fail(grpc::Unauthenticated, QStringLiteral("Invalid credentials.")); }

} // namespace

Accounts::Accounts(Database &db, Users &users, Sessions &sessions, const AuthSettings &settings)
    : m_db(db), m_users(users), m_sessions(sessions), m_settings(settings),
      m_workers(settings.hashWorkers, settings.hashQueue)
{
}

void Accounts::checkUsername(const QString &username)
{
    // The limit counts UTF-8 bytes, not characters: 64 two-byte letters fit, 65 make 130 and are
    // refused.
    if (username.isEmpty() || username.toUtf8().size() > 128)
        fail(grpc::InvalidArgument, QStringLiteral("Username invalid, must be 1-128 bytes."));
    if (hasSpaceOrControl(username))
        fail(grpc::InvalidArgument, QStringLiteral("Username invalid, no spaces or control characters allowed."));
}

QString Accounts::checkedEmail(const QString &email)
{
    const int size = int(email.toUtf8().size());
    if (size < 10 || size > 255)
        fail(grpc::InvalidArgument, QStringLiteral("Invalid email address, must be 10-255 bytes."));
    const int at = email.indexOf(QLatin1Char('@'));
    // at <= 0 covers both no @ (-1) and a leading one (0); comparing with lastIndexOf refuses a
    // second.
    if (at <= 0 || at != email.lastIndexOf(QLatin1Char('@')) || at == email.size() - 1 || hasSpaceOrControl(email))
        fail(grpc::InvalidArgument, QStringLiteral("Invalid email address format."));
    // Callers must store and look up this lower-case form, or the same address typed in capitals
    // would count as another.
    return email.toLower();
}

void Accounts::checkPassword(const QString &password)
{
    if (password.size() < 8)
        fail(grpc::InvalidArgument, QStringLiteral("Password must be at least 8 characters long."));
    if (password.toUtf8().size() > 1024)
        fail(grpc::InvalidArgument, QStringLiteral("Password must be at most 1024 bytes long."));
}

QFuture<bool> Accounts::guardedCheck(const QString &account, const QString &password, const QString &hash,
                                     const QString &source)
{
    // Busy is answered before the guard counts the attempt: every counted attempt gets its outcome.
    m_workers.requireRoom();
    // beforeCheck may throw, and then nothing is queued and no outcome is reported. Worker threads
    // only lower the pending count, so the room just seen lasts until verify as long as checks
    // start on one thread.
    if (m_guard)
        m_guard->beforeCheck(account, source);
    // Takes the QFuture and not a bool, so it also runs when the check threw; with a bool the
    // guard would not learn of that outcome.
    return m_workers.verify(password, hash).then([this, account, source](QFuture<bool> check) {
        bool passed = false;
        try {
            passed = check.result();
        } catch (...) {
            if (m_guard)
                m_guard->afterCheck(account, source, false);
            throw;
        }
        // afterCheck may throw, in which case its error replaces even a passed check.
        if (m_guard)
            m_guard->afterCheck(account, source, passed);
        return passed;
    });
}

QFuture<bool> Accounts::verifyPassword(const QString &userId, const QString &password, const QString &source)
{
    return guardedCheck(userId, password, m_users.passwordHash(userId), source);
}

QFuture<AuthResult> Accounts::signIn(const std::optional<UserRecord> &user, const QString &account,
                                     const QString &password, const QString &source)
{
    const QString hash = user ? m_users.passwordHash(user->id) : QString();
    return guardedCheck(account, password, hash, source).then([this, userId = user ? user->id : QString()](bool passed) {
        // The account may have gone while its password was checked.
        const auto signedIn = passed ? m_users.byId(userId) : std::nullopt;
        if (!signedIn)
            badCredentials();
        return AuthResult{false, m_sessions.issue(signedIn->id, signedIn->username)};
    });
}

// Runs inside the caller's open transaction, so that a name found free is still free at the
// insert. An empty wish draws random names until one is not taken.
QString Accounts::freeUsername(const QString &wanted)
{
    if (!wanted.isEmpty()) {
        checkUsername(wanted);
        if (m_users.usernameTaken(wanted))
            fail(grpc::AlreadyExists, QStringLiteral("Username is already in use."));
        return wanted;
    }
    for (;;) {
        const QString name = ids::randomUsername();
        if (!m_users.usernameTaken(name))
            return name;
    }
}

AuthResult Accounts::authenticateDevice(const QString &deviceId, bool create, const QString &username)
{
    if (deviceId.size() < 6 || deviceId.toUtf8().size() > 128 || hasSpaceOrControl(deviceId))
        fail(grpc::InvalidArgument, QStringLiteral("Device ID invalid, must be 6-128 bytes."));
    if (!username.isEmpty())
        checkUsername(username);
    Transaction tx(m_db);
    const QString existing = m_users.userOfDevice(deviceId);
    // A known device signs in to its account as it is: create and a valid username have no effect.
    if (!existing.isEmpty()) {
        const auto user = m_users.byId(existing);
        if (!user)
            notFound();
        tx.commit();
        return {false, m_sessions.issue(user->id, user->username)};
    }
    if (!create)
        notFound();
    UserRecord user;
    user.username = freeUsername(username);
    // The empty argument stands where createEmailAccount passes the password hash; the user goes
    // in before the device that is bound to it.
    m_users.insert(user, {});
    m_users.bindDevice(deviceId, user.id);
    tx.commit();
    // Tokens are issued after the commit, so none exist for an account whose commit threw.
    return {true, m_sessions.issue(user.id, user.username)};
}

QFuture<AuthResult> Accounts::authenticateEmail(const QString &email, const QString &password, bool create,
                                                const QString &username, const QString &source)
{
    if (email.isEmpty()) {
        if (username.isEmpty())
            fail(grpc::InvalidArgument, QStringLiteral("Email address is required."));
        if (create)
            fail(grpc::InvalidArgument, QStringLiteral("Email address is required."));
        checkUsername(username);
        if (password.isEmpty())
            fail(grpc::InvalidArgument, QStringLiteral("Password is required."));
        const auto user = m_users.byUsername(username);
        // An unknown name bob gets the guard key ?id:bob; a known one uses the user id, so
        // attempts by name and by e-mail count against the same account.
        return signIn(user, user ? user->id : QStringLiteral("?id:") + username, password, source);
    }
    const QString address = checkedEmail(email);
    checkPassword(password);
    const auto user = m_users.byEmail(address);
    if (!user && create && m_settings.openEmailSignup) {
        const UserRecord created = createEmailAccount(address, password, username);
        return QtFuture::makeReadyFuture(AuthResult{true, m_sessions.issue(created.id, created.username)});
    }
    // Without open sign-up a missing account is answered like a wrong password, create or not.
    return signIn(user, user ? user->id : QStringLiteral("?email:") + address, password, source);
}

UserRecord Accounts::createEmailAccount(const QString &email, const QString &password, const QString &username,
                                        const QString &displayName, const QString &metadata)
{
    const QString address = checkedEmail(email);
    checkPassword(password);
    // The default {} passes; an empty string or [] is refused, before the costly hash.
    const QJsonDocument meta = QJsonDocument::fromJson(metadata.toUtf8());
    if (!meta.isObject())
        fail(grpc::InvalidArgument, QStringLiteral("Metadata must be a JSON object."));
    // Hash before the transaction: argon2id is deliberately slow.
    const QString hashed = passwords::hash(password);
    Transaction tx(m_db);
    // Looked up inside the transaction, since the address may have been taken while the password
    // was hashed.
    if (m_users.byEmail(address))
        fail(grpc::AlreadyExists, QStringLiteral("Email is already in use."));
    UserRecord user;
    user.username = freeUsername(username);
    user.email = address;
    user.displayName = displayName;
    user.metadata = QString::fromUtf8(meta.toJson(QJsonDocument::Compact));
    m_users.insert(user, hashed);
    tx.commit();
    return user;
}

} // namespace quillo::server

// The functions of a signed-in member: profile, account information, password change, account
// deletion, support inquiries and the desktop activity report.
#include "functions/accounts/AccountFunctions.h"

#include "api/Services.h"
#include "auth/Accounts.h"
#include "core/Time.h"
#include "functions/Payload.h"
#include "functions/Rules.h"
#include "functions/accounts/Profile.h"
#include "rpc/RpcRegistry.h"
#include "social/Notifier.h"
#include "store/Database.h"
#include "store/Users.h"

#include <QJsonDocument>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcFunctions)

namespace quillo::server {
namespace {

// An empty object answers "{}", which the functions without a result use.
RpcResult answer(const QJsonObject &o) { return RpcResult::ok(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))); }

// Loads the caller's user record after the membership test. A member whose user record is gone
// gets SIGNUP_REQUIRED too, so callers can use the result without testing it.
UserRecord memberRecord(AccountFunctions &f, const QString &userId)
{
    f.requireMember(userId);
    auto user = f.services.users.byId(userId);
    if (!user)
        refuse(QStringLiteral("SIGNUP_REQUIRED"), grpc::PermissionDenied);
    return *user;
}

// Finishes once the caller's password was right; WRONG_PASSWORD, or LOGIN_LOCKED from the
// sign-in guard: a stolen session cannot try passwords.
QFuture<void> passwordChecked(AccountFunctions &f, const RpcCall &call, const QString &password)
{
    // Refused before verifyPassword is asked, so an empty or overlong password costs no password
    // check.
    if (password.isEmpty() || password.size() > 1024)
        refuse(QStringLiteral("WRONG_PASSWORD"));
    return f.services.accounts.verifyPassword(call.userId, password, call.source).then([](bool passed) {
        if (!passed)
            refuse(QStringLiteral("WRONG_PASSWORD"));
    });
}

// "p:abc" gives "abc"; an avatar without the prefix gives an empty string, which callers read as
// "not an uploaded photo".
QString photoIdOf(const QString &avatar) { return avatar.startsWith(QLatin1String("p:")) ? avatar.mid(2) : QString(); }

// Changes only the fields that were sent. Every value passes its rule on a local copy of the
// record before the single save, so one refused field leaves the whole profile as it was.
RpcResult updateProfile(AccountFunctions &f, const RpcCall &call)
{
    const Payload p(call.payload, {QStringLiteral("nickname"), QStringLiteral("avatar"), QStringLiteral("bubble"),
                                   QStringLiteral("status"), QStringLiteral("statusIcon")});
    const auto nickname = p.optionalText(QStringLiteral("nickname"));
    const auto avatar = p.optionalText(QStringLiteral("avatar"));
    const auto bubble = p.optionalText(QStringLiteral("bubble"));
    const auto status = p.optionalText(QStringLiteral("status"));
    const auto statusIcon = p.optionalText(QStringLiteral("statusIcon"));
    UserRecord user = memberRecord(f, call.userId);

    if (nickname)
        user.displayName = rules::nickname(*nickname);
    QString droppedPhoto;
    // Sending the current avatar again skips this block; otherwise its own photo would be marked
    // as dropped and removed below.
    if (avatar && *avatar != user.avatarUrl) {
        const QString photo = photoIdOf(*avatar);
        // An empty avatar clears the picture. A photo must be usable by this caller, and anything
        // else must be in the catalog.
        if (!avatar->isEmpty() && !(photo.isEmpty() ? f.catalog.contains(*avatar) : f.avatars.isUsable(photo, call.userId)))
            refuse(QStringLiteral("BAD_AVATAR"));
        // Stays empty when the old avatar was no photo, so nothing is removed later.
        droppedPhoto = photoIdOf(user.avatarUrl);
        user.avatarUrl = *avatar;
    }
    // Starts from the stored metadata, so keys that were not sent, or that this function does not
    // know, survive the rewrite.
    QJsonObject meta = profile::metadataOf(user);
    if (bubble)
        meta.insert(QStringLiteral("bubble"), rules::bubble(*bubble));
    if (status)
        meta.insert(QStringLiteral("status"), rules::status(*status));
    if (statusIcon)
        meta.insert(QStringLiteral("statusIcon"), rules::statusIcon(*statusIcon));
    user.metadata = QString::fromUtf8(QJsonDocument(meta).toJson(QJsonDocument::Compact));

    // Saved before the old picture is removed, so the stored profile does not point at a picture
    // already gone.
    f.services.users.updateProfile(user);
    // A replaced photo is no longer anybody's avatar: its picture goes.
    if (!droppedPhoto.isEmpty())
        f.avatars.remove(droppedPhoto);
    return answer(profile::card(user));
}

RpcResult accountInfo(AccountFunctions &f, const RpcCall &call)
{
    const Payload p(call.payload, {});
    const UserRecord user = memberRecord(f, call.userId);
    // Without a sign-up record the country is empty and the joining time 0, rather than the call
    // failing.
    const Members::Record member = f.members.find(user.id).value_or(Members::Record{});
    return answer({{QStringLiteral("kelId"), user.username},
                   {QStringLiteral("email"), user.email},
                   {QStringLiteral("country"), member.country},
                   {QStringLiteral("joinedMs"), member.joinedMs}});
}

// Runs in steps: test the current password, compare, hash the new one, store it, end sessions. The
// later steps run after this function has returned, so the lambdas copy the call and the
// passwords; f is held by reference and has to outlive them.
RpcResult changePassword(AccountFunctions &f, const RpcCall &call)
{
    const QSet<QString> keys{QStringLiteral("current"), QStringLiteral("password")};
    const Payload p(call.payload, keys, keys);
    const QString current = p.text(QStringLiteral("current"));
    const QString password = p.text(QStringLiteral("password"));
    memberRecord(f, call.userId);
    // The new password's form is tested first, so an unacceptable one is refused without a
    // password check being spent.
    rules::password(password);
    return RpcResult::later(passwordChecked(f, call, current)
                                .then([&f, current, password] {
                                    // Compared only after the current password proved right, so a
                                    // wrong guess sent in both fields still gets WRONG_PASSWORD.
                                    if (password == current)
                                        refuse(QStringLiteral("SAME_PASSWORD"));
                                    // This returns a future inside a future; unwrap flattens it,
                                    // so the next step receives the finished hash.
                                    return f.services.accounts.hashPassword(password);
                                })
                                .unwrap()
                                .then([&f, call](const QString &hashed) {
                                    f.services.users.setPasswordHash(call.userId, hashed);
                                    // Every other session ends; the caller signs in again with the new password.
                                    f.endSessions(call.userId, call.tokenId);
                                    return answer({});
                                }));
}

// Deletes the rows of the account in one transaction, then does what a transaction cannot take
// back: picture files, sessions and the after-delete hook. The checkpoint comes last because
// SQLite cannot run one inside an open write transaction.
void removeAccount(AccountFunctions &f, const UserRecord &user)
{
    Database &db = f.services.db;
    // Codes and mail bookings are keyed by this hash and not by user id, so it is derived from the
    // record while that is at hand.
    const QByteArray addressHash = f.crypto.addressHash(user.email);
    QStringList photos;
    {
        Transaction tx(db);
        // Runs inside the transaction and ahead of the deletions, so the hook still finds the
        // user's rows and its own changes commit with the rest.
        if (f.hooks.beforeDelete)
            f.hooks.beforeDelete(db, user.id);
        // Only the rows go here. The returned photos are kept until after the commit, since
        // deleted files could not be restored if a later step failed.
        photos = f.avatars.forgetOwner(user.id);
        db.exec(QStringLiteral("DELETE FROM inquiries WHERE user_id = ?"), {user.id});
        f.members.remove(user.id);
        // These counts live in memory, outside the transaction.
        f.loginGuard.forget(user.id);
        // Notifications the user caused (friend requests) name the user in other inboxes.
        f.services.notifier.forgetSentBy(user.id);
        f.codes.forget(addressHash);
        f.mail.forget(addressHash);
        // Friend and block edges in both directions, group memberships, notifications, devices and
        // tokens go with the user record (foreign keys).
        f.services.users.remove(user.id);
        tx.commit();
    }
    f.avatars.deleteFiles(photos);
    f.endSessions(user.id);
    if (f.hooks.afterDelete)
        f.hooks.afterDelete(user.id);
    // Moves the overwritten pages into the database file and empties the write-ahead log.
    db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    qCInfo(lcFunctions).noquote() << "account deleted";
}

RpcResult deleteAccount(AccountFunctions &f, const RpcCall &call)
{
    const Payload p(call.payload, {QStringLiteral("password")}, {QStringLiteral("password")});
    const QString password = p.text(QStringLiteral("password"));
    // Refuses a caller who is no member before any password check; the record itself is not used.
    memberRecord(f, call.userId);
    return RpcResult::later(passwordChecked(f, call, password).then([&f, call] {
        // Read again: the checks ran while others were served.
        removeAccount(f, memberRecord(f, call.userId));
        return answer({});
    }));
}

RpcResult supportInquiry(AccountFunctions &f, const RpcCall &call)
{
    const Payload p(call.payload, {QStringLiteral("body"), QStringLiteral("appVersion")}, {QStringLiteral("body")});
    const QString bodyText = p.text(QStringLiteral("body"));
    const QString versionText = p.text(QStringLiteral("appVersion"));
    const UserRecord user = memberRecord(f, call.userId);
    // Both rules run before the insert, so a refused inquiry leaves no row.
    const QString body = rules::inquiry(bodyText);
    const QString version = rules::appVersion(versionText);
    f.services.db.exec(QStringLiteral("INSERT INTO inquiries (id, user_id, body, app_version, create_ms) "
                                      "VALUES (?, ?, ?, ?, ?)"),
                       {DataCrypto::randomHex(16), user.id, body, version, timeutil::nowMs()});
    return answer({});
}

RpcResult desktopActive(AccountFunctions &f, const RpcCall &call)
{
    const Payload p(call.payload, {});
    // The membership test is enough here; the user record is not needed.
    f.requireMember(call.userId);
    // The time is the server's own, as the call carries none.
    f.members.markDesktopActive(call.userId, timeutil::nowMs());
    return answer({});
}

} // namespace

// Registers the handlers under the names clients call. Each lambda keeps a reference to f, so f
// has to live as long as the registry can call them.
void addMemberFunctions(AccountFunctions &f)
{
    RpcRegistry &rpc = f.services.rpc;
    rpc.add(QStringLiteral("profile_update"), [&f](const RpcCall &c) { return updateProfile(f, c); });
    rpc.add(QStringLiteral("account_info"), [&f](const RpcCall &c) { return accountInfo(f, c); });
    rpc.add(QStringLiteral("account_change_password"), [&f](const RpcCall &c) { return changePassword(f, c); });
    rpc.add(QStringLiteral("account_delete"), [&f](const RpcCall &c) { return deleteAccount(f, c); });
    rpc.add(QStringLiteral("support_inquiry"), [&f](const RpcCall &c) { return supportInquiry(f, c); });
    rpc.add(QStringLiteral("desktop_active"), [&f](const RpcCall &c) { return desktopActive(f, c); });
}

} // namespace quillo::server

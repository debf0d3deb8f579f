// The functions a guest (device) session calls before an account exists: user-ID check, e-mail
// codes, sign-up, password reset and the user-ID reminder.
#include "functions/accounts/AccountFunctions.h"

#include "api/Services.h"
#include "auth/AuthSettings.h"
#include "auth/Accounts.h"
#include "core/Time.h"
#include "functions/FunctionSettings.h"
#include "functions/Payload.h"
#include "functions/Rules.h"
#include "rpc/RpcRegistry.h"
#include "store/Database.h"
#include "store/Users.h"

#include <QDateTime>
#include <QJsonDocument>

namespace quillo::server {
namespace {

// The two purposes a code can serve. The text from the request is handed on unchanged to the code
// store, so a code sent for one purpose is looked up under that purpose again later.
const QString kSignup = QStringLiteral("signup");
const QString kReset = QStringLiteral("reset");

// Admits only the two known purposes, so the handlers can treat anything that is not sign-up as a
// reset.
QString purposeOf(const Payload &p)
{
    const QString purpose = p.text(QStringLiteral("purpose"));
    if (purpose != kSignup && purpose != kReset)
        refuse(QStringLiteral("BAD_REQUEST"));
    return purpose;
}

// The calendar day in UTC, whatever the server's time zone: at 08:00 on 1 May in a UTC+9 zone this
// still gives 30 April. Birth dates and ages are judged against this day.
QDate today() { return QDateTime::currentDateTimeUtc().date(); }

// Success with nothing to report is an empty JSON object; callers learn of failures through
// refuse() instead.
RpcResult done() { return RpcResult::ok(QStringLiteral("{}")); }

// Minutes are rounded up so that a short lifetime does not read as less than it is: 300 s gives
// (300 + 59) / 60 = 5, and 61 s gives 2. The two-argument arg() fills %1 and %2 in one pass, which
// leaves %3 for the minutes.
Mail codeMail(const QString &to, const QString &purpose, const QString &code, qint64 lifetimeSec)
{
    const QString what = purpose == kSignup ? QStringLiteral("회원가입") : QStringLiteral("비밀번호 찾기");
    return {to, QStringLiteral("[Quillo] %1 인증번호").arg(what),
            QStringLiteral("Quillo %1 인증번호는 %2 입니다.\n%3분 안에 앱에 입력해 주세요.\n\n"
                           "요청하지 않으셨다면 이 메일을 무시하셔도 됩니다.\n")
                .arg(what, code)
                .arg((lifetimeSec + 59) / 60)};
}

// The user of an e-mail account, or nothing.
std::optional<UserRecord> accountOf(AccountFunctions &f, const QString &address)
{
    return f.services.users.byEmail(address);
}

// What others may change while a sign-up's password is hashed.
void requireFree(AccountFunctions &f, const RpcCall &call, const QString &address, const QByteArray &addressHash,
                 const QString &code, const QString &kelId)
{
    // Sign-up creates a separate user record, so the guest's own user ID does not show that it has
    // already signed up. The remembered session token covers that case; without a token only the
    // user ID can be judged.
    if (f.isMember(call.userId) || (!call.tokenId.isEmpty() && f.members.signedUpWith(call.tokenId)))
        refuse(QStringLiteral("ALREADY_MEMBER"), grpc::FailedPrecondition);
    // Uses the sign-up purpose, so a code requested for a password reset does not open a sign-up.
    f.codes.requireChecked(addressHash, kSignup, code);
    if (accountOf(f, address))
        refuse(QStringLiteral("EMAIL_TAKEN"), grpc::AlreadyExists);
    if (f.services.users.usernameTaken(kelId))
        refuse(QStringLiteral("ID_TAKEN"), grpc::AlreadyExists);
}

// Works in two stages: validation and a first availability check now, then the password hash, then
// one transaction that repeats the checks and writes the account. Input errors are reported in the
// order of the checks, so moving one changes which error a client sees.
RpcResult signup(AccountFunctions &f, const RpcCall &call)
{
    // The second list, the required keys, lacks only "referrer"; that is the one key a client may
    // leave out.
    const Payload p(call.payload,
                    {QStringLiteral("email"), QStringLiteral("code"), QStringLiteral("password"), QStringLiteral("kelId"),
                     QStringLiteral("nickname"), QStringLiteral("birth"), QStringLiteral("country"),
                     QStringLiteral("avatar"), QStringLiteral("bubble"), QStringLiteral("referrer"),
                     QStringLiteral("agree")},
                    {QStringLiteral("email"), QStringLiteral("code"), QStringLiteral("password"), QStringLiteral("kelId"),
                     QStringLiteral("nickname"), QStringLiteral("birth"), QStringLiteral("country"),
                     QStringLiteral("avatar"), QStringLiteral("bubble"), QStringLiteral("agree")});
    // Type checks of every key first, so that a wrong type is BAD_REQUEST whatever else is wrong.
    const QString emailText = p.text(QStringLiteral("email"));
    // Spaces around a pasted code are dropped, while the password below is taken exactly as typed.
    const QString code = p.text(QStringLiteral("code")).trimmed();
    const QString password = p.text(QStringLiteral("password"));
    const QString kelIdText = p.text(QStringLiteral("kelId"));
    const QString nicknameText = p.text(QStringLiteral("nickname"));
    const QString birthText = p.text(QStringLiteral("birth"));
    const QString countryText = p.text(QStringLiteral("country"));
    const QString avatar = p.text(QStringLiteral("avatar"));
    const QString bubbleText = p.text(QStringLiteral("bubble"));
    // Trimmed and lowercased before the lookup, so " Anna " finds the user "anna"; blank text
    // counts as no referrer.
    const QString referrerText = p.text(QStringLiteral("referrer")).trimmed().toLower();
    const bool agreed = p.boolean(QStringLiteral("agree"));

    if (f.isMember(call.userId) || (!call.tokenId.isEmpty() && f.members.signedUpWith(call.tokenId)))
        refuse(QStringLiteral("ALREADY_MEMBER"), grpc::FailedPrecondition);

    const QString address = rules::email(emailText);
    const QString kelId = rules::kelId(kelIdText.trimmed());
    rules::password(password);
    const QString nickname = rules::nickname(nicknameText);
    const QDate birth = rules::birth(birthText, today());
    const QString country = rules::country(countryText);
    QString photoId;
    // An avatar is either "p:" plus the id of an uploaded photo or a catalogue code such as "B01".
    // The photo must still belong to the calling guest, since ownership moves to the new account
    // only at the end.
    if (avatar.startsWith(QLatin1String("p:"))) {
        photoId = avatar.mid(2);
        if (!f.avatars.isUsable(photoId, call.userId))
            refuse(QStringLiteral("BAD_AVATAR"));
    } else if (!f.catalog.contains(avatar)) {
        refuse(QStringLiteral("BAD_AVATAR"));
    }
    const QString bubble = rules::bubble(bubbleText);
    if (!agreed)
        refuse(QStringLiteral("NEED_AGREE"));
    // An age of 14 passes and 13 is refused.
    if (rules::ageOn(birth, today()) < 14)
        refuse(QStringLiteral("UNDER_14"));
    QString referrerId;
    if (!referrerText.isEmpty()) {
        const auto referrer = f.services.users.byUsername(referrerText);
        // A user record alone is not enough: a referrer who is not a member is answered like an
        // unknown one.
        if (!referrer || !f.isMember(referrer->id))
            refuse(QStringLiteral("REFERRER_NOT_FOUND"), grpc::NotFound);
        referrerId = referrer->id;
    }

    const QByteArray addressHash = f.crypto.addressHash(address);
    // Checked before hashing as well, so that a request bound to fail does not occupy a password
    // worker.
    requireFree(f, call, address, addressHash, code, kelId);

    // argon2id is slow on purpose: the hash is made on the password workers, and what others may
    // have changed meanwhile is checked again in the transaction.
    return RpcResult::later(f.services.accounts.hashPassword(password).then([=, &f](const QString &hashed) {
        // Runs after signup() has returned. The request and the validated values are captured as
        // copies; f is captured by reference and has to outlive the pending hash.
        const qint64 now = timeutil::nowMs();
        Transaction tx(f.services.db);
        requireFree(f, call, address, addressHash, code, kelId);
        // The photo may have been removed and the referrer may have left while the hash was being
        // made, so both are looked up again.
        if (!photoId.isEmpty() && !f.avatars.isUsable(photoId, call.userId))
            refuse(QStringLiteral("BAD_AVATAR"));
        if (!referrerId.isEmpty() && !f.isMember(referrerId))
            refuse(QStringLiteral("REFERRER_NOT_FOUND"), grpc::NotFound);
        UserRecord user;
        user.username = kelId;
        user.email = address;
        user.displayName = nickname;
        // The full text is stored, including the "p:" of a photo, so a later reader can tell
        // photos from catalogue codes.
        user.avatarUrl = avatar;
        // Building the text through QJsonDocument escapes quotes and backslashes in the bubble,
        // which keeps the metadata valid JSON.
        user.metadata = QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("bubble"), bubble}}).toJson(QJsonDocument::Compact));
        f.services.users.insert(user, hashed);
        // The birth date is sealed together with the new user's ID in ISO form, such as
        // 2001-05-09. resetPassword() opens it with the same ID and compares the same form, so the
        // two places must change together.
        f.members.add(user.id, {country, f.crypto.seal(birth.toString(Qt::ISODate), user.id), user.createTime}, referrerId);
        if (!photoId.isEmpty())
            f.avatars.transfer(photoId, user.id);
        // Using up the code belongs to the same transaction as the account, so a sign-up that
        // fails before the commit does not cost the user the code.
        f.codes.consume(addressHash, kSignup);
        // Kept for one session lifetime, converted from seconds to milliseconds: 3600 s gives now
        // + 3,600,000. This is the record that requireFree() consults for a second sign-up.
        if (!call.tokenId.isEmpty())
            f.members.rememberSignupSession(call.tokenId, now + f.services.auth.sessionLifetimeSec * 1000);
        tx.commit();
        return done();
    }));
}

// Asks for two proofs, the mailed code and the birth date, before hashing the new password. The
// code is tested first, so the birth date is not compared for callers without a valid one.
RpcResult resetPassword(AccountFunctions &f, const RpcCall &call)
{
    const QSet<QString> keys{QStringLiteral("email"), QStringLiteral("code"), QStringLiteral("birth"),
                             QStringLiteral("password")};
    const Payload p(call.payload, keys, keys);
    const QString emailText = p.text(QStringLiteral("email"));
    const QString code = p.text(QStringLiteral("code")).trimmed();
    const QString birthText = p.text(QStringLiteral("birth"));
    const QString password = p.text(QStringLiteral("password"));

    const QString address = rules::email(emailText);
    const QDate birth = rules::birth(birthText, today());
    rules::password(password);
    // Placed after the format rules and before the account lookup, so malformed input does not
    // reach the limiter but unknown addresses do.
    f.limitLookup(call);
    const auto user = accountOf(f, address);
    if (!user)
        refuse(QStringLiteral("EMAIL_NOT_FOUND"), grpc::NotFound);
    const QByteArray addressHash = f.crypto.addressHash(address);
    f.codes.requireChecked(addressHash, kReset, code);

    const auto member = f.members.find(user->id);
    // A user without a member row, or a sealed date that does not open, yields no value and ends
    // in the same BIRTH_MISMATCH as a wrong date.
    const std::optional<QString> stored = member ? f.crypto.open(member->birthSealed, user->id) : std::nullopt;
    if (!stored || *stored != birth.toString(Qt::ISODate)) {
        // A wrong birth date uses up one of the code's tries, so it cannot be guessed.
        f.codes.countMiss(addressHash, kReset);
        refuse(QStringLiteral("BIRTH_MISMATCH"));
    }

    // Only copies go into the continuation, and of the user just the ID, because the locals here
    // are gone by the time the hash is ready.
    return RpcResult::later(f.services.accounts.hashPassword(password).then([&f, userId = user->id, addressHash,
                                                                              code](const QString &hashed) {
        Transaction tx(f.services.db);
        // The code may have been used meanwhile.
        f.codes.requireChecked(addressHash, kReset, code);
        f.services.users.setPasswordHash(userId, hashed);
        // Tied to the same transaction as the new hash, so the guard's record is dropped only
        // together with a real password change.
        f.loginGuard.forget(userId);
        f.codes.consume(addressHash, kReset);
        tx.commit();
        // Follows the commit so that sessions opened with the old password up to that moment are
        // ended too, and a failed commit leaves the user signed in.
        f.endSessions(userId);
        return done();
    }));
}

} // namespace

// Registers the guest calls. A sign-up or reset runs through auth_send_code, auth_check_code and
// then auth_signup or auth_reset_password, with the same address and code throughout. The handlers
// hold f by reference, so it must live as long as the registry can call them.
void addAuthFunctions(AccountFunctions &f)
{
    RpcRegistry &rpc = f.services.rpc;

    rpc.add(QStringLiteral("auth_check_id"), [&f](const RpcCall &call) {
        const Payload p(call.payload, {QStringLiteral("kelId")}, {QStringLiteral("kelId")});
        const QString kelId = rules::kelId(p.text(QStringLiteral("kelId")).trimmed());
        f.limitLookup(call);
        // A free ID is not reserved by this answer; signup() checks it again, twice, before
        // inserting the user.
        if (f.services.users.usernameTaken(kelId))
            refuse(QStringLiteral("ID_TAKEN"), grpc::AlreadyExists);
        return done();
    });

    rpc.add(QStringLiteral("auth_send_code"), [&f](const RpcCall &call) {
        const QSet<QString> keys{QStringLiteral("email"), QStringLiteral("purpose")};
        const Payload p(call.payload, keys, keys);
        const QString emailText = p.text(QStringLiteral("email"));
        const QString purpose = purposeOf(p);
        const QString address = rules::email(emailText);
        f.limitLookup(call);
        // The purposes need opposite conditions: a sign-up code goes to an address without an
        // account, a reset code to one that has an account.
        const bool known = accountOf(f, address).has_value();
        if (purpose == kSignup && known)
            refuse(QStringLiteral("EMAIL_TAKEN"), grpc::AlreadyExists);
        if (purpose == kReset && !known)
            refuse(QStringLiteral("EMAIL_NOT_FOUND"), grpc::NotFound);
        const QByteArray addressHash = f.crypto.addressHash(address);
        // The address is judged before the caller's own mail limit is touched, so a refusal here
        // does not reach that limit.
        f.mail.checkAllowed(addressHash);
        f.limitCodeMail(call);
        // The code leaves the server only in the mail; the caller gets an empty object.
        const QString code = EmailCodes::newCode();
        // The code counts once the mail is out: a failed mail leaves the previous code as it was.
        return RpcResult::later(f.mail.send(addressHash, codeMail(address, purpose, code, f.settings.codeLifetimeSec))
                                    .then([&f, addressHash, purpose, code] {
                                        f.codes.store(addressHash, purpose, code);
                                        return done();
                                    }));
    });

    rpc.add(QStringLiteral("auth_check_code"), [&f](const RpcCall &call) {
        const QSet<QString> keys{QStringLiteral("email"), QStringLiteral("purpose"), QStringLiteral("code")};
        const Payload p(call.payload, keys, keys);
        const QString emailText = p.text(QStringLiteral("email"));
        const QString code = p.text(QStringLiteral("code")).trimmed();
        const QString purpose = purposeOf(p);
        // The address passes through the same rule and hash as in auth_send_code, otherwise the
        // stored code would not be found.
        f.codes.check(f.crypto.addressHash(rules::email(emailText)), purpose, code);
        return done();
    });

    rpc.add(QStringLiteral("auth_signup"), [&f](const RpcCall &call) { return signup(f, call); });
    rpc.add(QStringLiteral("auth_reset_password"), [&f](const RpcCall &call) { return resetPassword(f, call); });

    rpc.add(QStringLiteral("auth_send_id"), [&f](const RpcCall &call) {
        const Payload p(call.payload, {QStringLiteral("email")}, {QStringLiteral("email")});
        const QString address = rules::email(p.text(QStringLiteral("email")));
        f.limitLookup(call);
        const auto user = accountOf(f, address);
        if (!user)
            refuse(QStringLiteral("EMAIL_NOT_FOUND"), grpc::NotFound);
        const QByteArray addressHash = f.crypto.addressHash(address);
        // Reminders pass the same two mail checks as codes, with the same address hash.
        f.mail.checkAllowed(addressHash);
        f.limitCodeMail(call);
        const Mail mail{address, QStringLiteral("[Quillo] 사용자ID 안내"),
                        QStringLiteral("이 이메일로 가입한 Quillo 사용자ID는 %1 입니다.\n\n"
                                       "요청하지 않으셨다면 이 메일을 무시하셔도 됩니다.\n")
                            .arg(user->username)};
        // The user ID is told only by mail, not in the answer, and nothing has to be stored once
        // the mail is out.
        return RpcResult::later(f.mail.send(addressHash, mail).then([] { return done(); }));
    });
}

} // namespace quillo::server

/*
 * Declares the command-line options of the server functions, reads them into FunctionSettings and
 * builds the mail transport they choose. The order is addOptions, then parsing by the caller, then
 * read, then mailTransport. In read, a number that was not given keeps the value its field is
 * initialised with, and a value that fails its check throws through badSetting. The data key is
 * the one setting here that may be written to disk: when it is needed and not given, it is kept in
 * the data folder.
 */
#include "functions/FunctionSettings.h"

#include "core/SettingReaders.h"
#include "mail/OutboxTransport.h"
#include "mail/SmtpTransport.h"

#include <QCommandLineParser>
#include <QDir>

#include <sodium.h>

namespace quillo::server {
namespace {

// Serves both the key given by the operator and the one kept in a file; `where` names the source
// in the error text.
QByteArray keyFromHex(const QString &hex, const QString &where)
{
    // fromHex skips characters that are not hexadecimal digits instead of failing, so its result
    // alone does not prove that the text was well formed.
    const QByteArray key = QByteArray::fromHex(hex.trimmed().toLatin1());
    // Writing the key back as text and comparing catches what the size misses: 63 digits also
    // decode to 32 bytes, but come back as 64 digits and are refused. toHex writes lower case,
    // hence the toLower, which lets upper-case keys pass.
    if (key.size() != crypto_kdf_KEYBYTES || key.toHex() != hex.trimmed().toLower().toLatin1())
        badSetting(QStringLiteral("%1 must be %2 hexadecimal digits").arg(where).arg(crypto_kdf_KEYBYTES * 2));
    return key;
}

// A fresh data key as hexadecimal text.
QString newDataKey()
{
    QByteArray key(crypto_kdf_KEYBYTES, Qt::Uninitialized);
    crypto_kdf_keygen(reinterpret_cast<unsigned char *>(key.data()));
    // Text rather than raw bytes, because keptSecret trims what it reads and a raw key could begin
    // or end with a byte that counts as white space. The 32 bytes become 64 digits, the form
    // keyFromHex expects.
    return QString::fromLatin1(key.toHex());
}

} // namespace

// Has to run before the arguments are parsed, as the parser fails on unknown flags and read asks
// for these names.
void FunctionSettings::addOptions(QCommandLineParser &parser)
{
    // QCommandLineParser refuses a name that is already registered, so these must differ from the
    // ones Settings adds. The figures in square brackets are help text only and set nothing: the
    // defaults are the initialisers in FunctionSettings. Where a shared constant is printed the
    // two move together; the others have to be changed in both places.
    parser.addOptions({
        {QStringLiteral("mail"), QStringLiteral("Mail transport: outbox, smtp or off (or QUILLO_MAIL) [outbox]."), QStringLiteral("kind")},
        {QStringLiteral("outbox"), QStringLiteral("Outbox folder, one file per mail [<data>/outbox]."), QStringLiteral("dir")},
        {QStringLiteral("data-key"), QStringLiteral("Key sealing birth dates, 64 hex digits (or QUILLO_DATA_KEY)."), QStringLiteral("hex")},
        {QStringLiteral("code-lifetime"), QStringLiteral("E-mail code lifetime in seconds [600]."), QStringLiteral("sec")},
        {QStringLiteral("verified-code-lifetime"), QStringLiteral("Lifetime of a checked code in seconds [1800]."), QStringLiteral("sec")},
        {QStringLiteral("mail-interval"), QStringLiteral("Seconds between two mails to one address [60]."), QStringLiteral("sec")},
        {QStringLiteral("mail-day-limit"), QStringLiteral("Mails per address in 24 hours [10]."), QStringLiteral("n")},
        {QStringLiteral("login-lock"), QStringLiteral("Sign-in lock after 5 wrong passwords, in seconds [300]."), QStringLiteral("sec")},
        {QStringLiteral("guests"), QStringLiteral("signup: accounts that did not sign up may only sign up; open: they use channels, friends and messages as on plain Nakama [signup]."), QStringLiteral("signup|open")},
        {QStringLiteral("rate-window"), QStringLiteral("Seconds of the windows the limits per address and session count in [60]."), QStringLiteral("sec")},
        {QStringLiteral("signin-limit"), QStringLiteral("Password sign-ins per address and window [30]."), QStringLiteral("n")},
        {QStringLiteral("signin-address-failures"), QStringLiteral("Wrong passwords from one address, across accounts, that lock its sign-ins [20]."), QStringLiteral("n")},
        {QStringLiteral("lookup-limit"), QStringLiteral("Checks of user IDs and e-mails before sign-in per session and window [10]."), QStringLiteral("n")},
        {QStringLiteral("lookup-address-limit"), QStringLiteral("Checks of user IDs and e-mails before sign-in per address and window [30]."), QStringLiteral("n")},
        {QStringLiteral("code-mail-limit"), QStringLiteral("Code and user-ID mails asked for from one address per window [5]."), QStringLiteral("n")},
        {QStringLiteral("avatar-day-limit"), QStringLiteral("Avatar uploads per user in 24 hours [20]."), QStringLiteral("n")},
        {QStringLiteral("avatar-max-bytes"), QStringLiteral("Largest avatar picture in bytes [1048576]."), QStringLiteral("bytes")},
        {QStringLiteral("upload-lifetime"), QStringLiteral("Seconds an upload path stays usable [3600]."), QStringLiteral("sec")},
        {QStringLiteral("media"), QStringLiteral("Chat media storage: on or off (or QUILLO_MEDIA) [on]."), QStringLiteral("on|off")},
        {QStringLiteral("media-dir"), QStringLiteral("Chat media folder [<data>/media]."), QStringLiteral("dir")},
        {QStringLiteral("photo-day-limit"), QStringLiteral("Photos per user in 24 hours [200]."), QStringLiteral("n")},
        {QStringLiteral("photo-max-bytes"), QStringLiteral("Largest photo picture in bytes [10485760]."), QStringLiteral("bytes")},
        {QStringLiteral("emoticon-max-bytes"), QStringLiteral("Largest emoticon picture in bytes [5242880]."), QStringLiteral("bytes")},
        {QStringLiteral("file-max-bytes"), QStringLiteral("Largest file in bytes [%1].").arg(shared::kFileMaxBytes),
         QStringLiteral("bytes")},
        {QStringLiteral("media-keep-days"), QStringLiteral("Days photos and files are kept [%1].").arg(shared::kMediaKeepDays),
         QStringLiteral("days")},
        {QStringLiteral("storage-quota"), QStringLiteral("Bytes one user's stored photos, emoticons, files and avatars may take in all [2147483648]."),
         QStringLiteral("bytes")},
        {QStringLiteral("sent-id-lifetime"), QStringLiteral("Seconds a message's client id is remembered, so that a resend is not stored twice [86400]."), QStringLiteral("sec")},
        {QStringLiteral("error-codes"), QStringLiteral("Print every error code of the server functions, one per line, and exit.")},
    });
    SmtpSettings::addOptions(parser);
}

// dataDir has to exist already, since keptSecret creates its file there but makes no folders.
// Checks run from top to bottom and stop at the first bad value, so a data key file may already
// have been written when a later option is refused.
FunctionSettings FunctionSettings::read(const QCommandLineParser &parser, const QString &dataDir, bool needsDataKey)
{
    FunctionSettings f;
    const QDir dir(dataDir);
    // Lower-cased, so "SMTP" works from the flag and from the variable.
    const QString mail = pickSetting(parser, QStringLiteral("mail"), "QUILLO_MAIL").toLower();
    if (mail.isEmpty() || mail == QLatin1String("outbox"))
        f.mail = Mail::Outbox;
    else if (mail == QLatin1String("off"))
        f.mail = Mail::Off;
    else if (mail == QLatin1String("smtp"))
        f.mail = Mail::Smtp;
    else
        badSetting(QStringLiteral("--mail must be outbox, smtp or off"));
    // For the other two kinds smtp keeps its defaults.
    if (f.mail == Mail::Smtp)
        f.smtp = SmtpSettings::read(parser);
    // A relative folder given by flag is resolved against the working directory, not the data
    // folder; just the default lies under the data folder.
    f.outboxDir = parser.isSet(QStringLiteral("outbox")) ? QDir(parser.value(QStringLiteral("outbox"))).absolutePath()
                                                         : dir.filePath(QStringLiteral("outbox"));

    const QString key = pickSetting(parser, QStringLiteral("data-key"), "QUILLO_DATA_KEY");
    // dataKey stays empty here, and a key that was given is not even checked. A DataCrypto built
    // from such settings would throw, as it demands 32 bytes.
    if (!needsDataKey) {
        // the gateway keeps no sealed data
    } else if (!key.isEmpty()) {
        // generatedDataKeyFile stays empty on this path.
        f.dataKey = keyFromHex(key, QStringLiteral("--data-key"));
    } else {
        // Set on later starts too, when the file is only read and nothing is generated.
        f.generatedDataKeyFile = dir.filePath(QStringLiteral("data.key"));
        // The kept text passes the same check as a given key. A damaged file therefore stops the
        // start instead of being replaced by a new key, under which values sealed earlier could no
        // longer be opened.
        f.dataKey = keyFromHex(keptSecret(f.generatedDataKeyFile, newDataKey), f.generatedDataKeyFile);
    }
    // These three paths are only put together; nothing is created or looked up here.
    f.catalogFile = dir.filePath(QStringLiteral("characters.json"));
    f.charactersDir = dir.filePath(QStringLiteral("characters"));
    f.avatarsDir = dir.filePath(QStringLiteral("avatars"));

    // Gives an empty text for a flag that was not given, since no option is registered with a
    // default value. wholeNumberSetting then returns its fallback, the field's own initial value.
    // For --code-lifetime: absent gives 600, "90" gives 90, and "0" throws because the minimum is
    // 1. The flag name must match the one in addOptions exactly, or the parser warns and the value
    // reads as empty.
    const auto value = [&](const char *flag) { return parser.value(QString::fromLatin1(flag)); };
    f.codeLifetimeSec = wholeNumberSetting(value("code-lifetime"), f.codeLifetimeSec, 1, QStringLiteral("--code-lifetime"));
    f.verifiedCodeLifetimeSec = wholeNumberSetting(value("verified-code-lifetime"), f.verifiedCodeLifetimeSec, 1,
                                       QStringLiteral("--verified-code-lifetime"));
    // The minimum is 0 here, unlike the other numbers, so the wait between two mails can be
    // switched off.
    f.mailIntervalSec = wholeNumberSetting(value("mail-interval"), f.mailIntervalSec, 0, QStringLiteral("--mail-interval"));
    f.mailDayLimit = int(wholeNumberSetting(value("mail-day-limit"), f.mailDayLimit, 1, QStringLiteral("--mail-day-limit")));
    f.loginLockSec = wholeNumberSetting(value("login-lock"), f.loginLockSec, 1, QStringLiteral("--login-lock"));
    // Read from the flag alone, with no environment variable, and case matters: "Open" is refused,
    // while --mail and --media ignore case. Absent or "signup" leaves openGuests false, the
    // stricter choice.
    const QString guests = parser.value(QStringLiteral("guests"));
    if (guests == QLatin1String("open"))
        f.openGuests = true;
    else if (!guests.isEmpty() && guests != QLatin1String("signup"))
        badSetting(QStringLiteral("--guests must be signup or open"));
    f.rateWindowSec = wholeNumberSetting(value("rate-window"), f.rateWindowSec, 1, QStringLiteral("--rate-window"));
    f.signInLimit = int(wholeNumberSetting(value("signin-limit"), f.signInLimit, 1, QStringLiteral("--signin-limit")));
    f.signInAddressFailures = int(wholeNumberSetting(value("signin-address-failures"), f.signInAddressFailures, 1,
                                                     QStringLiteral("--signin-address-failures")));
    f.lookupLimit = int(wholeNumberSetting(value("lookup-limit"), f.lookupLimit, 1, QStringLiteral("--lookup-limit")));
    f.lookupAddressLimit = int(wholeNumberSetting(value("lookup-address-limit"), f.lookupAddressLimit, 1,
                                                  QStringLiteral("--lookup-address-limit")));
    f.codeMailLimit = int(wholeNumberSetting(value("code-mail-limit"), f.codeMailLimit, 1, QStringLiteral("--code-mail-limit")));
    f.avatarDayLimit = int(wholeNumberSetting(value("avatar-day-limit"), f.avatarDayLimit, 1, QStringLiteral("--avatar-day-limit")));
    // Size limits for single uploads start at 1024 bytes, so "512" throws here; the same floor
    // holds for photos, emoticons and files below.
    f.avatarMaxBytes = wholeNumberSetting(value("avatar-max-bytes"), f.avatarMaxBytes, 1024, QStringLiteral("--avatar-max-bytes"));
    f.uploadPathLifetimeSec = wholeNumberSetting(value("upload-lifetime"), f.uploadPathLifetimeSec, 1, QStringLiteral("--upload-lifetime"));

    // Follows the pattern of --mail: the flag wins over the variable, case is ignored and an empty
    // value keeps the default, which is on.
    const QString media = pickSetting(parser, QStringLiteral("media"), "QUILLO_MEDIA").toLower();
    if (media == QLatin1String("off"))
        f.mediaOn = false;
    else if (!media.isEmpty() && media != QLatin1String("on"))
        badSetting(QStringLiteral("--media must be on or off"));
    // Filled in even when media is off, so a path here does not mean that media is stored; mediaOn
    // tells that.
    f.mediaDir = parser.isSet(QStringLiteral("media-dir")) ? QDir(parser.value(QStringLiteral("media-dir"))).absolutePath()
                                                           : dir.filePath(QStringLiteral("media"));
    f.photoDayLimit = int(wholeNumberSetting(value("photo-day-limit"), f.photoDayLimit, 1, QStringLiteral("--photo-day-limit")));
    f.photoMaxBytes = wholeNumberSetting(value("photo-max-bytes"), f.photoMaxBytes, 1024, QStringLiteral("--photo-max-bytes"));
    f.emoticonMaxBytes = wholeNumberSetting(value("emoticon-max-bytes"), f.emoticonMaxBytes, 1024, QStringLiteral("--emoticon-max-bytes"));
    // The fallback is shared::kFileMaxBytes, the constant the help text prints as well.
    f.fileMaxBytes = wholeNumberSetting(value("file-max-bytes"), f.fileMaxBytes, 1024, QStringLiteral("--file-max-bytes"));
    f.mediaKeepDays = int(wholeNumberSetting(value("media-keep-days"), f.mediaKeepDays, 1, QStringLiteral("--media-keep-days")));
    // Checked on its own and not against the limits for single items, so a quota smaller than one
    // photo is accepted.
    f.storageQuotaBytes = wholeNumberSetting(value("storage-quota"), f.storageQuotaBytes, 1, QStringLiteral("--storage-quota"));
    f.sentIdLifetimeSec = wholeNumberSetting(value("sent-id-lifetime"), f.sentIdLifetimeSec, 1, QStringLiteral("--sent-id-lifetime"));
    return f;
}

// Each call builds a new transport, which the caller then owns. With mail off the result is null,
// so callers have to test it before sending.
std::unique_ptr<MailTransport> mailTransport(const FunctionSettings &settings)
{
    // Without a default case, compilers can warn when a new Mail kind is not handled here.
    switch (settings.mail) {
    case FunctionSettings::Mail::Off: return nullptr;
    case FunctionSettings::Mail::Outbox: return std::make_unique<OutboxTransport>(settings.outboxDir);
    case FunctionSettings::Mail::Smtp: return std::make_unique<SmtpTransport>(settings.smtp);
    }
    // Not reached for the three kinds above; it gives the function a defined result for a value
    // outside the enumeration.
    return nullptr;
}

} // namespace quillo::server

#pragma once

#include "mail/SmtpSettings.h"
#include "shared/MediaRules.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QCommandLineParser;

namespace quillo::server {

class MailTransport;

// Settings of Quillo's server functions: mail, the data key, limits and time windows.
// Time windows are settings so that tests (and operators) can shorten them.
struct FunctionSettings
{
    enum class Mail { Off, Outbox, Smtp };

    Mail mail = Mail::Outbox;
    SmtpSettings smtp;           // read only for --mail smtp
    QString outboxDir;           // <data>/outbox unless given
    QByteArray dataKey;          // 32 bytes: seals birth dates, keys the hashes of codes and addresses
    QString generatedDataKeyFile;
    QString catalogFile;         // <data>/characters.json: the character catalogue, built in when absent
    QString charactersDir;       // <data>/characters: pictures served at /characters/<code>.png
    QString avatarsDir;          // <data>/avatars: uploaded photo avatars

    qint64 codeLifetimeSec = 10 * 60;
    qint64 verifiedCodeLifetimeSec = 30 * 60;  // a checked code stays usable this long for sign-up/reset
    qint64 mailIntervalSec = 60;               // per address
    int mailDayLimit = 10;                     // per address, rolling 24 hours
    qint64 loginLockSec = 5 * 60;
    // Lets accounts that did not sign up (guests) use channels of any kind, friends and messages,
    // as on plain Nakama: for the tests of the Nakama API. Otherwise a guest may only sign up.
    bool openGuests = false;
    // The limits per caller address and session, each counted in windows of rateWindowSec.
    qint64 rateWindowSec = 60;
    int signInLimit = 30;              // password sign-ins per address
    int signInAddressFailures = 20;    // wrong passwords per address across accounts, within the lock time
    int lookupLimit = 10;              // functions that tell whether an ID or e-mail has an account, per session
    int lookupAddressLimit = 30;       // the same per address
    int codeMailLimit = 5;             // code and user-ID mails asked for per address
    int avatarDayLimit = 20;                   // upload reservations per user, rolling 24 hours
    qint64 avatarMaxBytes = 1024 * 1024;
    qint64 uploadPathLifetimeSec = 60 * 60;

    // Chat media under <data>/media unless given.
    QString mediaDir;
    bool mediaOn = true;
    int photoDayLimit = 200;                   // photo reservations per user, rolling 24 hours
    qint64 photoMaxBytes = 10 * 1024 * 1024;   // each of the two pictures
    qint64 emoticonMaxBytes = 5 * 1024 * 1024;
    qint64 fileMaxBytes = shared::kFileMaxBytes;
    int mediaKeepDays = shared::kMediaKeepDays;  // photos and files; emoticons stay while shown
    // What one user's stored photos, emoticons, files and avatars may take in all.
    qint64 storageQuotaBytes = 2ll << 30;
    // A sent message's client id is remembered this long: a resend within it is answered with the
    // stored message instead of storing it again.
    qint64 sentIdLifetimeSec = 24 * 60 * 60;

    static void addOptions(QCommandLineParser &parser);
    // Reads the options (and QUILLO_* variables); throws std::runtime_error with a readable text.
    // Without `needsDataKey` (the gateway) no data key is read or made.
    static FunctionSettings read(const QCommandLineParser &parser, const QString &dataDir, bool needsDataKey);
};

// The transport `--mail` picks; none when mail is off.
std::unique_ptr<MailTransport> mailTransport(const FunctionSettings &settings);

} // namespace quillo::server

#include "functions/FunctionSettings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <sodium.h>

#include <stdexcept>

namespace quillo::server {
namespace {

[[noreturn]] void bad(const QString &text) { throw std::runtime_error(text.toStdString()); }

QString pick(const QCommandLineParser &parser, const QString &flag, const char *env)
{
    if (parser.isSet(flag))
        return parser.value(flag);
    return qEnvironmentVariable(env);
}

qint64 number(const QString &text, qint64 fallback, qint64 min, const QString &name)
{
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < min)
        bad(QStringLiteral("%1 must be a whole number of at least %2").arg(name).arg(min));
    return v;
}

QByteArray keyFromHex(const QString &hex, const QString &where)
{
    const QByteArray key = QByteArray::fromHex(hex.trimmed().toLatin1());
    if (key.size() != crypto_kdf_KEYBYTES || key.toHex() != hex.trimmed().toLower().toLatin1())
        bad(QStringLiteral("%1 must be %2 hexadecimal digits").arg(where).arg(crypto_kdf_KEYBYTES * 2));
    return key;
}

// The data key kept in the data folder, made from fresh random bytes on first start (owner-only).
QByteArray keptDataKey(const QString &path)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly))
        return keyFromHex(QString::fromLatin1(existing.readAll()), path);
    QByteArray key(crypto_kdf_KEYBYTES, Qt::Uninitialized);
    crypto_kdf_keygen(reinterpret_cast<unsigned char *>(key.data()));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        bad(QStringLiteral("cannot write %1").arg(path));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(key.toHex() + '\n');
    if (!file.commit())
        bad(QStringLiteral("cannot write %1").arg(path));
    return key;
}

} // namespace

void FunctionSettings::addOptions(QCommandLineParser &parser)
{
    parser.addOptions({
        {QStringLiteral("mail"), QStringLiteral("Mail transport: outbox or off (or QUILLO_MAIL) [outbox]."), QStringLiteral("kind")},
        {QStringLiteral("outbox"), QStringLiteral("Outbox folder, one file per mail [<data>/outbox]."), QStringLiteral("dir")},
        {QStringLiteral("data-key"), QStringLiteral("Key sealing birth dates, 64 hex digits (or QUILLO_DATA_KEY)."), QStringLiteral("hex")},
        {QStringLiteral("code-lifetime"), QStringLiteral("E-mail code lifetime in seconds [600]."), QStringLiteral("sec")},
        {QStringLiteral("verified-code-lifetime"), QStringLiteral("Lifetime of a checked code in seconds [1800]."), QStringLiteral("sec")},
        {QStringLiteral("mail-interval"), QStringLiteral("Seconds between two mails to one address [60]."), QStringLiteral("sec")},
        {QStringLiteral("mail-day-limit"), QStringLiteral("Mails per address in 24 hours [10]."), QStringLiteral("n")},
        {QStringLiteral("login-lock"), QStringLiteral("Sign-in lock after 5 wrong passwords, in seconds [300]."), QStringLiteral("sec")},
        {QStringLiteral("avatar-day-limit"), QStringLiteral("Avatar uploads per user in 24 hours [20]."), QStringLiteral("n")},
        {QStringLiteral("avatar-max-bytes"), QStringLiteral("Largest avatar picture in bytes [1048576]."), QStringLiteral("bytes")},
    });
}

FunctionSettings FunctionSettings::read(const QCommandLineParser &parser, const QString &dataDir)
{
    FunctionSettings f;
    const QDir dir(dataDir);
    const QString mail = pick(parser, QStringLiteral("mail"), "QUILLO_MAIL").toLower();
    if (mail.isEmpty() || mail == QLatin1String("outbox"))
        f.mail = Mail::Outbox;
    else if (mail == QLatin1String("off"))
        f.mail = Mail::Off;
    else
        bad(QStringLiteral("--mail must be outbox or off"));
    f.outboxDir = parser.isSet(QStringLiteral("outbox")) ? QDir(parser.value(QStringLiteral("outbox"))).absolutePath()
                                                         : dir.filePath(QStringLiteral("outbox"));

    const QString key = pick(parser, QStringLiteral("data-key"), "QUILLO_DATA_KEY");
    if (!key.isEmpty()) {
        f.dataKey = keyFromHex(key, QStringLiteral("--data-key"));
    } else {
        f.generatedDataKeyFile = dir.filePath(QStringLiteral("data.key"));
        f.dataKey = keptDataKey(f.generatedDataKeyFile);
    }
    f.catalogFile = dir.filePath(QStringLiteral("characters.json"));
    f.charactersDir = dir.filePath(QStringLiteral("characters"));
    f.avatarsDir = dir.filePath(QStringLiteral("avatars"));

    const auto value = [&](const char *flag) { return parser.value(QString::fromLatin1(flag)); };
    f.codeLifetimeSec = number(value("code-lifetime"), f.codeLifetimeSec, 1, QStringLiteral("--code-lifetime"));
    f.verifiedCodeLifetimeSec = number(value("verified-code-lifetime"), f.verifiedCodeLifetimeSec, 1,
                                       QStringLiteral("--verified-code-lifetime"));
    f.mailIntervalSec = number(value("mail-interval"), f.mailIntervalSec, 0, QStringLiteral("--mail-interval"));
    f.mailDayLimit = int(number(value("mail-day-limit"), f.mailDayLimit, 1, QStringLiteral("--mail-day-limit")));
    f.loginLockSec = number(value("login-lock"), f.loginLockSec, 1, QStringLiteral("--login-lock"));
    f.avatarDayLimit = int(number(value("avatar-day-limit"), f.avatarDayLimit, 1, QStringLiteral("--avatar-day-limit")));
    f.avatarMaxBytes = number(value("avatar-max-bytes"), f.avatarMaxBytes, 1024, QStringLiteral("--avatar-max-bytes"));
    return f;
}

} // namespace quillo::server

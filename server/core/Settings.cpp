/*
 * Builds the start settings from the command line, the environment and the data folder. The
 * options are registered first, then parsed, and the values are checked one after another into a
 * Settings that starts with its defaults. The data folder has to be settled before the secrets,
 * because a secret given neither by flag nor by variable is read from there or created there. The
 * first bad value ends the work with an exception, so a caller gets complete settings or none.
 */
#include "core/Settings.h"

#include "core/Ids.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <stdexcept>

namespace quillo::server {
namespace {

[[noreturn]] void bad(const QString &text) { throw std::runtime_error(text.toStdString()); }

QString pick(const QCommandLineParser &parser, const QString &flag, const char *env)
{
    // Presence decides, not content: an empty flag value hides the variable and then counts as no
    // value for the secrets below.
    if (parser.isSet(flag))
        return parser.value(flag);
    return qEnvironmentVariable(env);
}

// Reads a secret kept in the data folder, creating it (owner-only) with fresh random bytes.
QString keptSecret(const QString &path, bool *created = nullptr)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly)) {
        const QString value = QString::fromLatin1(existing.readAll()).trimmed();
        // A blank file counts as no secret and is replaced below.
        if (!value.isEmpty())
            return value;
    }
    // 16 random bytes become 32 hexadecimal digits.
    const QString value = ids::randomHex(16);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        bad(QStringLiteral("cannot write %1").arg(path));
    // Narrowed before the secret goes in, so its text is not readable by others even in the
    // temporary file that commit renames.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(value.toLatin1() + '\n');
    if (!file.commit())
        bad(QStringLiteral("cannot write %1").arg(path));
    if (created)
        *created = true;
    return value;
}

qint64 positiveSeconds(const QString &text, qint64 fallback, const QString &name)
{
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    // Zero is refused too: "0" and "-5" throw, while an empty text has already returned the
    // fallback.
    if (!ok || v <= 0)
        bad(QStringLiteral("%1 must be a positive number of seconds").arg(name));
    return v;
}

} // namespace

Settings Settings::fromArguments(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Quillo local service (Nakama-compatible)"));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("data"), QStringLiteral("Data folder (database, secrets)."), QStringLiteral("dir")},
        {QStringLiteral("host"), QStringLiteral("Address to listen on [127.0.0.1]."), QStringLiteral("address")},
        {QStringLiteral("port"), QStringLiteral("Port to listen on [7350]."), QStringLiteral("port")},
        {QStringLiteral("server-key"), QStringLiteral("Server key (or QUILLO_SERVER_KEY)."), QStringLiteral("key")},
        {QStringLiteral("session-secret"), QStringLiteral("Session token signing secret (or QUILLO_SESSION_SECRET)."), QStringLiteral("secret")},
        {QStringLiteral("refresh-secret"), QStringLiteral("Refresh token signing secret (or QUILLO_REFRESH_SECRET)."), QStringLiteral("secret")},
        {QStringLiteral("session-lifetime"), QStringLiteral("Session token lifetime in seconds [7200]."), QStringLiteral("sec")},
        {QStringLiteral("refresh-lifetime"), QStringLiteral("Refresh token lifetime in seconds [2592000]."), QStringLiteral("sec")},
        {QStringLiteral("open-email-signup"), QStringLiteral("Let AuthenticateEmail create accounts.")},
    });
    // Has to come before parse, which fails on flags it does not know.
    FunctionSettings::addOptions(parser);
    // parse reports errors through its result, where process would print them and exit; this way
    // the caller decides what to show.
    if (!parser.parse(arguments))
        bad(parser.errorText());
    // parse does not act on --help by itself. The help text travels as an exception too, and is
    // thrown before --data is demanded, so --help works alone.
    if (parser.isSet(QStringLiteral("help")))
        bad(parser.helpText());

    Settings s;
    s.dataDir = parser.value(QStringLiteral("data"));
    if (s.dataDir.isEmpty())
        bad(QStringLiteral("--data DIR is required"));
    // mkpath makes missing parents as well and succeeds when the folder already exists.
    if (!QDir().mkpath(s.dataDir))
        bad(QStringLiteral("cannot create data folder %1").arg(s.dataDir));
    // Made absolute so that the paths derived from it keep pointing to the same place if the
    // working directory changes.
    s.dataDir = QDir(s.dataDir).absolutePath();

    // setAddress takes literal addresses, not host names, so "localhost" is refused. Without the
    // flag it does not run and the loopback default stays.
    if (parser.isSet(QStringLiteral("host")) && !s.host.setAddress(parser.value(QStringLiteral("host"))))
        bad(QStringLiteral("--host must be an IP address"));
    if (parser.isSet(QStringLiteral("port"))) {
        bool ok = false;
        const uint port = parser.value(QStringLiteral("port")).toUInt(&ok);
        if (!ok || port > 65535)
            bad(QStringLiteral("--port must be 0-65535"));
        // The range check keeps this narrowing exact; 65536 would otherwise wrap to 0.
        s.port = quint16(port);
    }

    const QDir dir(s.dataDir);
    s.serverKey = pick(parser, QStringLiteral("server-key"), "QUILLO_SERVER_KEY");
    if (s.serverKey.isEmpty()) {
        bool created = false;
        // Stays empty when the key came from the flag or the variable.
        s.generatedKeyFile = dir.filePath(QStringLiteral("server.key"));
        s.serverKey = keptSecret(s.generatedKeyFile, &created);
    }
    QString session = pick(parser, QStringLiteral("session-secret"), "QUILLO_SESSION_SECRET");
    if (session.isEmpty())
        session = keptSecret(dir.filePath(QStringLiteral("session.secret")));
    QString refresh = pick(parser, QStringLiteral("refresh-secret"), "QUILLO_REFRESH_SECRET");
    if (refresh.isEmpty())
        refresh = keptSecret(dir.filePath(QStringLiteral("refresh.secret")));
    // Compared after both are resolved, so a secret given by flag is also checked against one kept
    // in a file.
    if (session == refresh)
        bad(QStringLiteral("session and refresh secrets must differ"));
    // The text itself becomes the key bytes and is not decoded as hexadecimal: a generated secret
    // gives 32 bytes, not 16.
    s.sessionSecret = session.toUtf8();
    s.refreshSecret = refresh.toUtf8();

    s.sessionLifetimeSec = positiveSeconds(parser.value(QStringLiteral("session-lifetime")),
                                           s.sessionLifetimeSec, QStringLiteral("--session-lifetime"));
    s.refreshLifetimeSec = positiveSeconds(parser.value(QStringLiteral("refresh-lifetime")),
                                           s.refreshLifetimeSec, QStringLiteral("--refresh-lifetime"));
    s.openEmailSignup = parser.isSet(QStringLiteral("open-email-signup"));
    s.functions = FunctionSettings::read(parser, s.dataDir);
    return s;
}

} // namespace quillo::server

/*
 * Builds the process's start-up settings from the command line, the environment and the data
 * folder, and stops at the first bad value through badSetting. The data folder is settled first,
 * because the kept secrets and the function settings both depend on it. The role then splits the
 * path: a gateway reads its shared secret and returns early, while the service goes on to resolve
 * its key and token secrets, lifetimes and hashing limits. A secret that neither flag nor
 * environment supplies comes from a file in the data folder.
 */
#include "Settings.h"

#include "core/Ids.h"
#include "core/SettingReaders.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>

namespace quillo::server {
namespace {

// Handed to keptSecret as the generator, so the service's three secrets share one format.
QString randomSecret()
{
    return ids::randomHex(16);
}

// Never a flag value: the process list shows those.
QByteArray readGatewaySecret(const QCommandLineParser &parser)
{
    // The file, when named, replaces the environment value even if it turns out empty, and the
    // length check then refuses it.
    QByteArray secret = qgetenv("QUILLO_GATEWAY_SECRET");
    if (parser.isSet(QStringLiteral("gateway-secret-file"))) {
        QFile file(parser.value(QStringLiteral("gateway-secret-file")));
        if (!file.open(QIODevice::ReadOnly))
            badSetting(QStringLiteral("cannot read --gateway-secret-file"));
        // Trimming keeps the newline that editors put at the end of a file out of the secret.
        secret = file.readAll().trimmed();
    }
    // Counted after trimming: 31 bytes are refused, 32 pass, and a secret given nowhere has size 0
    // and fails here too.
    if (secret.size() < 32)
        badSetting(QStringLiteral("the gateway needs a secret of at least 32 characters (QUILLO_GATEWAY_SECRET or --gateway-secret-file)"));
    return secret;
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
        {QStringLiteral("hash-workers"), QStringLiteral("Password checks running at once [1]."), QStringLiteral("n")},
        {QStringLiteral("hash-queue"), QStringLiteral("Password checks waiting before sign-ins are refused as busy [24]."), QStringLiteral("n")},
        {QStringLiteral("role"), QStringLiteral("service, or gateway beside a Nakama server [service]."), QStringLiteral("role")},
        {QStringLiteral("gateway-secret-file"), QStringLiteral("Gateway role: file holding the secret shared with the Nakama module (or QUILLO_GATEWAY_SECRET)."),
         QStringLiteral("file")},
    });
    // Both groups must be registered before parse(), which reports an unregistered option as an
    // error.
    FrontSettings::addOptions(parser);
    FunctionSettings::addOptions(parser);
    // Unlike process(), parse() neither exits nor handles --help, so errors go through badSetting
    // and help is dealt with below.
    if (!parser.parse(arguments))
        badSetting(parser.errorText());
    // Comes before the --data check, so that help can be shown without any other option.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0); // to standard output, and exits with 0

    Settings s;
    s.dataDir = parser.value(QStringLiteral("data"));
    if (s.dataDir.isEmpty())
        badSetting(QStringLiteral("--data DIR is required"));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(s.dataDir))
        badSetting(QStringLiteral("cannot create data folder %1").arg(s.dataDir));
    // Made absolute so that the paths built from it do not depend on the working directory.
    s.dataDir = QDir(s.dataDir).absolutePath();

    // setAddress parses literal addresses and looks up no names, so a host name is refused.
    // Without the flag the loopback default stays.
    if (parser.isSet(QStringLiteral("host")) && !s.host.setAddress(parser.value(QStringLiteral("host"))))
        badSetting(QStringLiteral("--host must be an IP address"));
    if (parser.isSet(QStringLiteral("port"))) {
        bool ok = false;
        const uint port = parser.value(QStringLiteral("port")).toUInt(&ok);
        // Checked before narrowing to 16 bits: 70000 would otherwise become port 4464. A negative
        // number already fails in toUInt.
        if (!ok || port > 65535)
            badSetting(QStringLiteral("--port must be 0-65535"));
        s.port = quint16(port);
    }

    const QString role = parser.value(QStringLiteral("role"));
    // Case matters here: "Gateway" is refused. An absent role keeps the default, Service.
    if (role == QLatin1String("gateway"))
        s.role = Role::Gateway;
    else if (!role.isEmpty() && role != QLatin1String("service"))
        badSetting(QStringLiteral("--role must be service or gateway"));
    // Returns before the account part, so a gateway creates no key or secret files here and its
    // auth settings keep their defaults.
    if (s.role == Role::Gateway) {
        s.gatewaySecret = readGatewaySecret(parser);
        s.front = FrontSettings::read(parser);
        s.functions = FunctionSettings::read(parser, s.dataDir, false);
        return s;
    }

    const QDir dir(s.dataDir);
    s.auth.serverKey = pickSetting(parser, QStringLiteral("server-key"), "QUILLO_SERVER_KEY");
    // The path is recorded only when the key comes from the data folder; it stays empty when a
    // flag or the environment supplied one.
    if (s.auth.serverKey.isEmpty()) {
        bool created = false;
        s.generatedKeyFile = dir.filePath(QStringLiteral("server.key"));
        s.auth.serverKey = keptSecret(s.generatedKeyFile, randomSecret, &created);
    }
    QString session = pickSetting(parser, QStringLiteral("session-secret"), "QUILLO_SESSION_SECRET");
    if (session.isEmpty())
        session = keptSecret(dir.filePath(QStringLiteral("session.secret")), randomSecret);
    QString refresh = pickSetting(parser, QStringLiteral("refresh-secret"), "QUILLO_REFRESH_SECRET");
    if (refresh.isEmpty())
        refresh = keptSecret(dir.filePath(QStringLiteral("refresh.secret")), randomSecret);
    // With equal secrets a signature could no longer tell a session token from a refresh token.
    // Compared after both are resolved, so a flag that repeats the stored value is caught as well.
    if (session == refresh)
        badSetting(QStringLiteral("session and refresh secrets must differ"));
    s.auth.sessionSecret = session.toUtf8();
    s.auth.refreshSecret = refresh.toUtf8();

    // The field's current value goes in as the fallback, which keeps the defaults in AuthSettings.
    // Lifetimes and workers have a minimum of 1, while the queue may be 0.
    s.auth.sessionLifetimeSec = wholeNumberSetting(parser.value(QStringLiteral("session-lifetime")),
                                                   s.auth.sessionLifetimeSec, 1, QStringLiteral("--session-lifetime"));
    s.auth.refreshLifetimeSec = wholeNumberSetting(parser.value(QStringLiteral("refresh-lifetime")),
                                                   s.auth.refreshLifetimeSec, 1, QStringLiteral("--refresh-lifetime"));
    s.auth.openEmailSignup = parser.isSet(QStringLiteral("open-email-signup"));
    s.auth.hashWorkers = int(wholeNumberSetting(parser.value(QStringLiteral("hash-workers")), s.auth.hashWorkers, 1,
                                                QStringLiteral("--hash-workers")));
    s.auth.hashQueue = int(wholeNumberSetting(parser.value(QStringLiteral("hash-queue")), s.auth.hashQueue, 0,
                                              QStringLiteral("--hash-queue")));
    s.front = FrontSettings::read(parser);
    s.functions = FunctionSettings::read(parser, s.dataDir, true);
    return s;
}

} // namespace quillo::server

/*
 * Turns command line options and environment variables into checked SMTP settings. read() goes
 * through them in an order that matters: the TLS mode comes before the port, whose default depends
 * on it, and user and password are compared once both are known. Each check hands a bad value to
 * badSetting() and relies on it not returning, since the code after it uses the value as valid.
 * url() and isLoopback() work on the host alone or with the mode and port, without any network
 * access.
 */
#include "mail/SmtpSettings.h"

#include "core/SettingReaders.h"

#include <QCommandLineParser>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>

namespace quillo::server {
namespace {

// A password file, when named, wins over QUILLO_SMTP_PASSWORD, which is then not looked at. With
// neither, the result is empty, and read() decides whether that fits the user name.
QString readPassword(const QCommandLineParser &parser)
{
    const QString file = pickSetting(parser, QStringLiteral("smtp-password-file"), "QUILLO_SMTP_PASSWORD_FILE");
    if (file.isEmpty())
        return qEnvironmentVariable("QUILLO_SMTP_PASSWORD");
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        badSetting(QStringLiteral("cannot read the SMTP password file %1").arg(file));
    // One line; the newline an editor adds is not part of the password.
    QString password = QString::fromUtf8(f.readAll());
    // Removes every CR and LF at the end, so "abc" followed by CRLF takes two rounds. Spaces and
    // tabs stay, as they may belong to the password.
    while (password.endsWith(QLatin1Char('\n')) || password.endsWith(QLatin1Char('\r')))
        password.chop(1);
    if (password.isEmpty())
        badSetting(QStringLiteral("the SMTP password file %1 is empty").arg(file));
    return password;
}

} // namespace

void SmtpSettings::addOptions(QCommandLineParser &parser)
{
    parser.addOptions({
        {QStringLiteral("smtp-host"), QStringLiteral("SMTP relay for --mail smtp (or QUILLO_SMTP_HOST)."), QStringLiteral("host")},
        {QStringLiteral("smtp-port"), QStringLiteral("SMTP port [587 starttls, 465 tls, 25 none] (or QUILLO_SMTP_PORT)."), QStringLiteral("port")},
        {QStringLiteral("smtp-tls"), QStringLiteral("starttls, tls or none (or QUILLO_SMTP_TLS) [starttls]."), QStringLiteral("mode")},
        {QStringLiteral("smtp-allow-plain"), QStringLiteral("Allow --smtp-tls none to a host other than this machine.")},
        {QStringLiteral("smtp-user"), QStringLiteral("SMTP user name (or QUILLO_SMTP_USER)."), QStringLiteral("name")},
        {QStringLiteral("smtp-password-file"), QStringLiteral("File holding the SMTP password (or QUILLO_SMTP_PASSWORD_FILE, "
                                                              "or the password in QUILLO_SMTP_PASSWORD)."), QStringLiteral("file")},
        {QStringLiteral("smtp-from"), QStringLiteral("Sender address of the mails (or QUILLO_SMTP_FROM)."), QStringLiteral("address")},
        {QStringLiteral("smtp-ca-file"), QStringLiteral("CA certificates (PEM) to trust instead of the system's (or QUILLO_SMTP_CA_FILE)."), QStringLiteral("file")},
        {QStringLiteral("smtp-timeout"), QStringLiteral("Seconds one mail's hand-over may take [30]."), QStringLiteral("sec")},
    });
}

SmtpSettings SmtpSettings::read(const QCommandLineParser &parser)
{
    SmtpSettings s;
    s.host = pickSetting(parser, QStringLiteral("smtp-host"), "QUILLO_SMTP_HOST").trimmed();
    static const QRegularExpression hostForm(QStringLiteral(R"(^[A-Za-z0-9.:-]{1,253}$)"));
    // An empty host fails here too, since the pattern wants at least one character. The colon is
    // allowed for IPv6 addresses, so "host:25" also passes this check; the port has its own
    // option.
    if (!hostForm.match(s.host).hasMatch())
        badSetting(QStringLiteral("--mail smtp needs --smtp-host (a host name or address)"));

    const QString tls = pickSetting(parser, QStringLiteral("smtp-tls"), "QUILLO_SMTP_TLS").toLower();
    if (tls.isEmpty() || tls == QLatin1String("starttls"))
        s.tls = Tls::StartTls;
    else if (tls == QLatin1String("tls"))
        s.tls = Tls::Implicit;
    else if (tls == QLatin1String("none"))
        s.tls = Tls::None;
    else
        badSetting(QStringLiteral("--smtp-tls must be starttls, tls or none"));
    s.allowPlain = parser.isSet(QStringLiteral("smtp-allow-plain"));
    if (s.tls == Tls::None && !s.allowPlain && !isLoopback(s.host))
        badSetting(QStringLiteral("--smtp-tls none sends mail and the password in the clear; it is allowed for "
                                  "this machine only (or with --smtp-allow-plain)"));

    // Implicit TLS gives 465, none gives 25 and STARTTLS gives 587.
    const quint16 defaultPort = s.tls == Tls::Implicit ? 465 : s.tls == Tls::None ? 25 : 587;
    const qint64 port = wholeNumberSetting(pickSetting(parser, QStringLiteral("smtp-port"), "QUILLO_SMTP_PORT"),
                                           defaultPort, 1, QStringLiteral("--smtp-port"));
    // Checked while the value is still 64 bits wide: cast to quint16 first, 66123 would wrap round
    // to 587 and look valid.
    if (port > 65535)
        badSetting(QStringLiteral("--smtp-port must be at most 65535"));
    s.port = quint16(port);

    s.user = pickSetting(parser, QStringLiteral("smtp-user"), "QUILLO_SMTP_USER");
    s.password = readPassword(parser);
    // Both or neither: the test is true when exactly one is empty. A user without a password is
    // refused, and two empty values mean that no login is made.
    if (s.user.isEmpty() != s.password.isEmpty())
        badSetting(QStringLiteral("an SMTP user needs a password (--smtp-password-file or QUILLO_SMTP_PASSWORD) "
                                  "and a password needs --smtp-user"));

    s.from = pickSetting(parser, QStringLiteral("smtp-from"), "QUILLO_SMTP_FROM").trimmed();
    // Only ASCII without spaces, angle brackets or line breaks gets through, so the address can
    // later stand between < and > and be converted to Latin-1 without loss.
    static const QRegularExpression addressForm(QStringLiteral(R"(^[A-Za-z0-9!#$%&'*+/=?^_`{|}~.-]{1,64}@[A-Za-z0-9.-]{1,253}$)"));
    if (!addressForm.match(s.from).hasMatch())
        badSetting(QStringLiteral("--mail smtp needs --smtp-from, the sender's address"));

    s.caFile = pickSetting(parser, QStringLiteral("smtp-ca-file"), "QUILLO_SMTP_CA_FILE");
    if (!s.caFile.isEmpty() && !QFile::exists(s.caFile))
        badSetting(QStringLiteral("the CA file %1 does not exist").arg(s.caFile));
    // The field's own initial value, 30, serves as the default. Unlike most settings here, this
    // one has no environment variable.
    s.timeoutSec = wholeNumberSetting(parser.value(QStringLiteral("smtp-timeout")), s.timeoutSec, 1,
                                      QStringLiteral("--smtp-timeout"));
    return s;
}

QString SmtpSettings::url() const
{
    const bool v6 = QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol;
    const QString h = v6 ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    // STARTTLS and no encryption share the smtp scheme; the transport tells them apart by its
    // CURLOPT_USE_SSL option.
    return QStringLiteral("%1://%2:%3").arg(tls == Tls::Implicit ? QStringLiteral("smtps") : QStringLiteral("smtp"), h).arg(port);
}

bool SmtpSettings::isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // A name parses to a null address and so counts as not loopback, even if it would resolve to
    // this machine.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace quillo::server

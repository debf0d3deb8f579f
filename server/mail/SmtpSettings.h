#pragma once

#include <QString>

class QCommandLineParser;

namespace quillo::server {

// Where the SMTP transport hands mail over. The password comes from a file or the environment,
// never from a flag (flags show in the process list), and is never logged.
struct SmtpSettings
{
    // STARTTLS on the submission port, TLS from the first byte (port 465), or no encryption,
    // which is refused for a host other than this machine unless allowPlain.
    enum class Tls { StartTls, Implicit, None };

    QString host;
    quint16 port = 587;
    Tls tls = Tls::StartTls;
    bool allowPlain = false;
    QString user;
    QString password;
    QString from;
    QString caFile;         // the certificates to trust instead of the system's (a private relay)
    qint64 timeoutSec = 30; // the whole hand-over of one mail

    static void addOptions(QCommandLineParser &parser);
    // Reads the options (and QUILLO_SMTP_* variables); throws std::runtime_error with a readable text.
    static SmtpSettings read(const QCommandLineParser &parser);
    // smtp://host:port or smtps://host:port.
    QString url() const;
    // "localhost" or a loopback address; names are not looked up.
    static bool isLoopback(const QString &host);
};

} // namespace quillo::server

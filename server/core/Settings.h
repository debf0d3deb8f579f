#pragma once

#include "functions/FunctionSettings.h"
#include "http/FrontSettings.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace quillo::server {

// Everything the process is told at start: flags first, then QUILLO_* environment variables,
// then secrets kept in the data folder (generated there on first start).
struct Settings
{
    QString dataDir;
    QHostAddress host = QHostAddress::LocalHost;
    quint16 port = 7350;
    QString serverKey;
    QByteArray sessionSecret;
    QByteArray refreshSecret;
    qint64 sessionLifetimeSec = 2 * 60 * 60;
    qint64 refreshLifetimeSec = 30 * 24 * 60 * 60;
    // Lets AuthenticateEmail with create=true make accounts; Quillo's own sign-up is the normal way.
    bool openEmailSignup = false;
    // Where a generated server key was written, for the start-up message.
    QString generatedKeyFile;
    // Limits of the connection front (time-outs, connection caps).
    FrontSettings front;
    // Quillo's server functions (mail, data key, limits).
    FunctionSettings functions;

    // Parses the command line; throws std::runtime_error with a readable text on bad input.
    static Settings fromArguments(const QStringList &arguments);
};

} // namespace quillo::server

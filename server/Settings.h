#pragma once

#include "auth/AuthSettings.h"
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
    // The service itself, or the gateway beside a Nakama server: mail and media for its module,
    // no users, no REST calls of its own.
    enum class Role { Service, Gateway };

    Role role = Role::Service;
    QString dataDir;
    QHostAddress host = QHostAddress::LocalHost;
    quint16 port = 7350;
    AuthSettings auth;
    // Where a generated server key was written, for the start-up message.
    QString generatedKeyFile;
    // Limits of the connection front (time-outs, connection caps).
    FrontSettings front;
    // Quillo's server functions (mail, data key, limits).
    FunctionSettings functions;
    // Gateway role: the secret its module signs requests and upload paths with.
    QByteArray gatewaySecret;

    // Parses the command line; throws std::runtime_error with a readable text on bad input.
    static Settings fromArguments(const QStringList &arguments);
};

} // namespace quillo::server

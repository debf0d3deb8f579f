#pragma once

#include <QByteArray>
#include <QString>

namespace quillo::server {

// What sessions and accounts are made with: the server key clients authenticate with, the token
// signing secrets and lifetimes, and the threads that check passwords.
struct AuthSettings
{
    QString serverKey;
    QByteArray sessionSecret;
    QByteArray refreshSecret;
    qint64 sessionLifetimeSec = 2 * 60 * 60;
    qint64 refreshLifetimeSec = 30 * 24 * 60 * 60;
    // Lets AuthenticateEmail with create=true make accounts; Quillo's own sign-up is the normal way.
    bool openEmailSignup = false;
    // Password checks running at once, and waiting beyond those before a sign-in is refused as busy.
    // One at a time by default: each takes 64 MiB.
    int hashWorkers = 1;
    int hashQueue = 24;
};

} // namespace quillo::server

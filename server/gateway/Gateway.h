#pragma once

#include "functions/FunctionSettings.h"
#include "gateway/GatewayMedia.h"
#include "gateway/RequestSignature.h"
#include "mail/Mail.h"

#include <QHostAddress>
#include <QObject>
#include <QThreadPool>

#include <memory>

namespace quillo::server {

class HttpFront;
struct FrontSettings;

// quillo-server beside a Nakama server (--role gateway): what Nakama cannot hold, for the Quillo
// module running there. Behind the same hardened front as the service: the module's mails go
// out through the outbox or SMTP transport, and the media store takes uploads on the paths the
// module signed, serves media, avatars and character pictures, and answers which media are
// stored and removes them. It keeps no users; whatever it needs comes in the module's signed request.
class Gateway
{
public:
    // `secret` signs the module's requests and upload paths.
    Gateway(const QString &dataDir, const FrontSettings &front, const FunctionSettings &functions,
            const QByteArray &secret);
    ~Gateway();

    // Starts listening; returns the port, or 0 when the address cannot be bound.
    quint16 listen(const QHostAddress &address, quint16 port);

private:
    void addInternalRoutes();

    const FunctionSettings m_functions;
    std::unique_ptr<HttpFront> m_front;
    std::unique_ptr<MailTransport> m_transport;
    RequestSignature m_signature;
    QObject m_eventLoop;  // context of the mail continuations
    QThreadPool m_mailWorkers;
    std::unique_ptr<GatewayMedia> m_media;
};

} // namespace quillo::server

#pragma once

#include "functions/accounts/CharacterCatalog.h"

#include <QTimer>

namespace quillo::server {

class HttpFront;
class HttpRequest;
class RequestSignature;
struct FunctionSettings;

// The gateway's media store: one-time uploads on paths the Nakama module signed, each checked
// as quillo-server checks them and moved into place whole (a killed gateway leaves no part
// served and no path usable twice), and the read-only /media, /avatars/ and /characters/ paths,
// served exactly as quillo-server serves them. Photos and files go after their keeping days.
class GatewayMedia
{
public:
    GatewayMedia(const QString &dataDir, const FunctionSettings &functions, HttpFront &front,
                 const RequestSignature &signature);

    // Day folders of photos and files past their keeping time, and the marks of used paths.
    void purge();

private:
    HttpFront &m_front;
    const QString m_dataDir;
    const FunctionSettings &m_functions;
    const RequestSignature &m_signature;
    CharacterCatalog m_catalog;
    QTimer m_purge;
};

} // namespace quillo::server

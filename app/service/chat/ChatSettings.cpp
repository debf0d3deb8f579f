#include "ChatSettings.h"

#include "config/Config.h"

#include <QUrl>

namespace quillo::service {

ChatSettings ChatSettings::configured()
{
    ChatSettings settings;
    settings.baseUrl = config::serviceUrl();
    settings.serverKey = config::serverKey();
    return settings;
}

QString ChatSettings::realtimeUrl() const
{
    QUrl url(baseUrl);
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setPath(url.path() + QStringLiteral("/ws"));
    return url.toString();
}

} // namespace quillo::service

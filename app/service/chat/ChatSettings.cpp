/*
 * Builds the settings from the configuration and the preferences, and derives the realtime address
 * from the base URL.
 */
#include "ChatSettings.h"

#include "config/Config.h"
#include "prefs/AppPrefs.h"

#include <QStandardPaths>

#include <QUrl>

namespace quillo::service {

ChatSettings ChatSettings::configured()
{
    ChatSettings settings;
    settings.baseUrl = config::serviceUrl();
    settings.serverKey = config::serverKey();
    settings.historyFolder = defaultHistoryFolder();
    // Without loaded preferences the struct's own default, 5000 messages, stays.
    if (prefs::AppPrefs::isLoaded())
        settings.historyKeep = prefs::AppPrefs::instance().historyKeep();
    return settings;
}

QString ChatSettings::defaultHistoryFolder()
{
    // The machine's own data: on Windows under Local, not in the roaming profile (elsewhere the same).
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/history");
}

QString ChatSettings::realtimeUrl() const
{
    QUrl url(baseUrl);
    // A base with scheme https and path "/api" becomes wss with "/api/ws"; a scheme other than
    // https gives ws.
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setPath(url.path() + QStringLiteral("/ws"));
    return url.toString();
}

} // namespace quillo::service

/*
 * Resolves each setting from its built-in value or, where the build allows it, from the
 * environment, and derives the realtime address from the service address.
 */
#include "Config.h"

#include "BuildConfig.h"

#include <QUrl>

namespace quillo::config {

namespace {

QString setting(const char *name, const char *builtIn)
{
    if (kAllowEnvironmentOverride) {
        const QString fromEnvironment = qEnvironmentVariable(name);
        // An empty variable counts as unset, so it cannot blank out a built-in value.
        if (!fromEnvironment.isEmpty())
            return fromEnvironment;
    }
    return QString::fromUtf8(builtIn);
}

} // namespace

QString serviceUrl()
{
    QString url = setting("QUILLO_SERVICE_URL", kServiceUrl);
    // Strips repeated slashes too, so appending "/ws" later does not double one.
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

QString realtimeUrl()
{
    QUrl url(serviceUrl());
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setPath(url.path() + QStringLiteral("/ws"));
    return url.toString();
}

QString serverKey() { return setting("QUILLO_SERVER_KEY", kServerKey); }
QString devPasscode() { return setting("QUILLO_DEV_PASSCODE", kDevPasscode); }
QString homePage() { return setting("QUILLO_HOME_PAGE", kHomePage); }

QString appVersion() { return QString::fromUtf8(kAppVersion); }
QString buildNumber() { return QString::fromUtf8(kBuildNumber); }

QString versionText()
{
    return appVersion() + QStringLiteral(" (") + buildNumber() + QStringLiteral(")");
}

} // namespace quillo::config

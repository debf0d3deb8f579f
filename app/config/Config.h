#pragma once

#include <QString>

// Settings fixed when the application is built. In development builds an environment variable of
// the same name (QUILLO_SERVICE_URL, QUILLO_SERVER_KEY, QUILLO_DEV_PASSCODE, QUILLO_HOME_PAGE)
// overrides the built-in value.
namespace quillo::config {

// Base URL with scheme and without a trailing slash, e.g. "https://chat.example".
QString serviceUrl();
// The realtime socket URL: the base URL with ws/wss and "/ws".
QString realtimeUrl();
QString serverKey();
QString devPasscode();
QString homePage();

// The application's version ("0.1.0") and build number, fixed at build time.
QString appVersion();
QString buildNumber();
// version + " (" + build number + ")", as the settings and developer screens show it.
QString versionText();

} // namespace quillo::config

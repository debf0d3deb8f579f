#pragma once

#include <QDBusConnection>
#include <QString>

namespace quillo::desktop {

// The unread count on the dock or panel entry: the com.canonical.Unity.LauncherEntry "Update"
// signal that docks and panels read for the application's desktop entry.
class LauncherCount {
public:
    static inline const QString appUri = QStringLiteral("application://app.quillo.Quillo.desktop");
    static inline const QString objectPath = QStringLiteral("/app/quillo/Quillo");

    explicit LauncherCount(QDBusConnection bus = QDBusConnection::sessionBus());

    // Sends the count when it changed; 0 hides it.
    void setCount(int count);
    int count() const { return _count; }

private:
    QDBusConnection _bus;
    int _count = -1;
};

} // namespace quillo::desktop

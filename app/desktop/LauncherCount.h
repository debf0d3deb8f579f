#pragma once

#include <QtGlobal>
#if !defined(Q_OS_WIN)
#include <QDBusConnection>
#endif
#include <QPointer>
#include <QString>
#include <QWidget>

namespace quillo::desktop {

// The unread count on the dock or panel entry: the com.canonical.Unity.LauncherEntry "Update"
// signal that docks and panels read for the application's desktop entry. On Windows an overlay
// icon on the window's taskbar button.
class LauncherCount {
public:
#if defined(Q_OS_WIN)
    LauncherCount();
#else
    static inline const QString appUri = QStringLiteral("application://app.quillo.Quillo.desktop");
    static inline const QString objectPath = QStringLiteral("/app/quillo/Quillo");

    explicit LauncherCount(QDBusConnection bus = QDBusConnection::sessionBus());
#endif
    ~LauncherCount();

    // Sends the count when it changed; 0 hides it.
    void setCount(int count);
    int count() const { return _count; }

#if defined(Q_OS_WIN)
    // The window whose taskbar button carries the count.
    void setWindow(QWidget *window) { _window = window; }
    // Shows the count again on a taskbar button that was (re)created.
    void refresh();
#endif

private:
    int _count = -1;
#if defined(Q_OS_WIN)
    void _apply();
    QPointer<QWidget> _window;
#else
    QDBusConnection _bus;
#endif
};

} // namespace quillo::desktop

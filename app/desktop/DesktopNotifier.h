#pragma once

#include <QtGlobal>
#if !defined(Q_OS_WIN)
#include <QDBusConnection>
#endif
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <optional>

class QDBusPendingCallWatcher;
class QSystemTrayIcon;

namespace quillo::desktop {

// System notifications through the freedesktop notification service on the session bus. Each
// notification has a key of the caller's (a room, a friend request); showing a key again replaces
// its notification in place. Every call is asynchronous: a missing, slow or failing service never
// holds up the caller, and is logged once. On Windows they are the tray icon's balloons, of which
// one shows at a time: the newest replaces whatever shows.
class DesktopNotifier : public QObject {
    Q_OBJECT

public:
#if defined(Q_OS_WIN)
    explicit DesktopNotifier(QObject *parent = nullptr);
#else
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
    static constexpr int callTimeoutMs = 5000;

    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
#endif
    ~DesktopNotifier() override;

    // Shows or replaces the notification of `key`. `summary` and `body` are plain text.
    void show(const QString &key, const QString &summary, const QString &body, const QImage &icon = {});
    // Closes the notification of `key`, if any.
    void withdraw(const QString &key);
    bool isShown(const QString &key) const;
    // Calls sent and not yet answered.
    int pendingCalls() const { return _pending; }

#if defined(Q_OS_WIN)
    // The tray icon whose balloons show the notifications; it has to be visible for them.
    void useTray(QSystemTrayIcon *icon);
#endif

#if !defined(Q_OS_WIN)
    // Bodies are plain text, but servers read a subset of HTML in them (some without saying so
    // in their capabilities): &, < and > are escaped so that they show as typed.
    static QString escapeBody(const QString &text);
#endif

signals:
    // The user clicked the notification of `key` (its default action).
    void activated(const QString &key);
    // Every call sent so far has been answered (or has failed).
    void settled();

#if defined(Q_OS_WIN)
private:
    QSystemTrayIcon *_tray = nullptr;
    // The key of the balloon on screen, which a click on it opens.
    QString _shown;
    int _pending = 0;
#else
private:
    struct Request {
        QString summary;
        QString body;
        QImage icon;
    };
    struct Slot {
        uint id = 0;
        bool inFlight = false;
        bool closeWhenKnown = false;
        std::optional<Request> next;
    };

    void _send(const QString &key);
    void _close(uint id);
    void _track(QDBusPendingCallWatcher *watcher);
    void _failed(const QString &what, const QString &message);
    QString _keyOf(uint id) const;

private slots:
    void _onActionInvoked(uint id, const QString &action);
    void _onClosed(uint id, uint reason);

private:
    QDBusConnection _bus;
    QHash<QString, Slot> _slots;
    int _pending = 0;
    bool _loggedMissing = false;
#endif
};

} // namespace quillo::desktop

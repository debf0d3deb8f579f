#pragma once

#include "DesktopNotifier.h"
#include "LauncherCount.h"
#include "TrayIcon.h"
#include "service/chat/ChatService.h"

#include <QDateTime>
#include <QImage>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quillo::desktop {

// Everything between the running application and the desktop around it: the tray icon with the
// unread badge, closing to the tray, system notifications for new messages and friend requests,
// the launcher count and a clean quit. One per process, made by the entry for the main window;
// the screens attach the signed-in user's chat service and say how to find and open rooms.
class DesktopIntegration : public QObject {
    Q_OBJECT

public:
    // The id of the room whose chat screen is open, or none.
    using OpenRoomId = std::function<std::optional<QString>()>;
    // Shows the chat screen of a room (by default, asked of the home screen through Push openRoom).
    using OpenRoom = std::function<void(const QString &roomId)>;
    // Asks whether to quit while an upload runs; true to quit.
    using ConfirmQuit = std::function<QCoro::Task<bool>()>;
    // Avatars as the screens draw them, for the notifications' icons.
    struct AvatarPictures {
        // The avatar as it can be drawn now, without waiting: a character, a photo already in
        // memory, or the drawn stand-in.
        std::function<QImage(const QString &code)> draw;
        // Calls `ready` once the photo of a photo avatar is in memory or failed to load (at once
        // when it is in memory already); never after `context` is gone.
        std::function<void(const QString &code, QObject *context, std::function<void()> ready)> fetch;
    };
    // How long a notification waits for the sender's photo before it shows with the stand-in.
    static constexpr int avatarWaitMs = 1500;

    explicit DesktopIntegration(QWidget *window, QObject *parent = nullptr);
#if !defined(Q_OS_WIN)
    // The same on a given bus rather than the session's (tests use a private one).
    DesktopIntegration(QWidget *window, QDBusConnection bus, QObject *parent = nullptr);
#endif
    ~DesktopIntegration() override;

    // The process's instance, or null before the entry made it (and in tests of other parts).
    static DesktopIntegration *current();

    // Follows a signed-in user's chat service until detach or until the service goes away.
    void attach(service::ChatService *chat);
    // Sign-out: notifications withdrawn, counts cleared.
    void detach();
    void setRoomHooks(OpenRoomId openRoomId, OpenRoom openRoom);
    void setConfirmQuit(ConfirmQuit confirm);
    // Without them, notifications show packaged characters only.
    void setAvatarPictures(AvatarPictures pictures);

    // Ends the program: asks first while an upload runs, saves the log, closes the chat service.
    QCoro::Task<> quit();
    // Shows, un-minimises and raises the window.
    void showWindow();

    int unreadTotal() const { return _unreadTotal; }
    // Messages notified since the room was last read.
    int pendingIn(const QString &roomId) const { return _counts.value(roomId); }

    TrayIcon &tray() { return _tray; }
    DesktopNotifier &notifier() { return _notifier; }
    LauncherCount &launcher() { return _launcher; }

    // Notification keys: a room's messages, a user's friend request.
    static QString roomKey(const QString &roomId) { return QStringLiteral("room:") + roomId; }
    static QString friendKey(const QString &userId) { return QStringLiteral("friend:") + userId; }

signals:
    // The program is about to end: the log is saved and the chat service closed.
    void quitting();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _setUp();
    void _onAlert(const service::ChatAlert &alert);
    void _notifyMessage(const service::ChatRoom &room);
    void _onRoom(const service::ChatRoom &room);
    void _onFriends();
    void _recount();
    void _onActivated(const QString &key);
    bool _roomInFront(const QString &roomId) const;
    // Shows the notification of `key` with the avatar of `code` as its icon, once that is drawn.
    void _show(const QString &key, const QString &summary, const QString &body, const QString &code);
    void _release(const QString &key, quint64 ticket);
    void _withdraw(const QString &key);
    QImage _avatar(const QString &code) const;
    QSet<QString> _receivedRequests() const;

    QPointer<QWidget> _window;
    QPointer<service::ChatService> _chat;
    TrayIcon _tray;
    DesktopNotifier _notifier;
    LauncherCount _launcher;
    OpenRoomId _openRoomId;
    OpenRoom _openRoom;
    ConfirmQuit _confirmQuit;
    AvatarPictures _avatars;
    // Notifications waiting for their sender's photo, by key: only the newest text of each.
    struct Held {
        QString summary;
        QString body;
        QString code;
        quint64 ticket = 0;
    };
    QHash<QString, Held> _held;
    quint64 _tickets = 0;
    QHash<QString, int> _counts;
    QSet<QString> _requests;
    // Rooms seen since attach, and when: a room new after that is one someone just opened.
    QList<QMetaObject::Connection> _connections;
    int _unreadTotal = 0;
    bool _quitting = false;
};

} // namespace quillo::desktop

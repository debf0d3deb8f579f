#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace quillo::prefs {

// The bridge to operating-system push notifications. The desktop build receives no push messages:
// the screens keep calling it, and every operation completes at once without effect. A system
// notification clicked on the desktop asks for its room through openRoom all the same.
class Push : public QObject {
    Q_OBJECT

public:
    static Push &instance();

    // Start-up, awaited before the first screen.
    QCoro::Task<> start();
    // After the notification switches changed.
    QCoro::Task<> refreshSettings();
    // The home screen has subscribed to openRoom.
    QCoro::Task<> attach();
    // Drops the registration; `server` also asks the service to forget it.
    QCoro::Task<> stop(bool server = true);

    // A room chosen from a notification, waiting for the home screen.
    std::optional<QString> pendingRoomId() const { return _pendingRoomId; }
    void clearPending() { _pendingRoomId.reset(); }
    // A notification of this room was chosen: kept pending and announced on openRoom.
    void requestOpenRoom(const QString &roomId);

signals:
    // Asks the home screen to open a room chosen from a notification.
    void openRoom(const QString &roomId);

private:
    Push() = default;

    std::optional<QString> _pendingRoomId;
};

} // namespace quillo::prefs

#pragma once

#include "service/chat/ChatAlert.h"
#include "ui/kit/Navigator.h"

#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QStackedWidget;

namespace quillo::desktop {
class DesktopIntegration;
}

namespace quillo::service {
class AppAuth;
class ChatService;
} // namespace quillo::service

namespace quillo::ui {

class ActivityReport;
class DetailPane;
class FriendDelegate;
class FriendListModel;
class NavigationBar;
class PaintedList;
class RoomListModel;
class TabHandles;

// The screen after sign-in: friends, rooms, the user's profile and settings. Narrow windows show
// one tab over a bottom bar; wide ones (900 and more) a rail, the tab as a 360-wide list column
// and a detail area where rooms and profiles open. It also runs what must run while signed in:
// alert routing to sound, the foreground re-check and the desktop activity report.
class HomePage : public Page {
    Q_OBJECT

public:
    enum Tab { friendsTab = 0, roomsTab = 1, profileTab = 2, settingsTab = 3 };
    static constexpr int listWidth = 360;

    HomePage(service::ChatService &chat, service::AppAuth &auth, QWidget *parent = nullptr);
    ~HomePage() override;

    // The tray badge, notifications and launcher count follow this sign-in (for a desktop part
    // that comes after the home screen).
    void attachDesktop(desktop::DesktopIntegration *desktop);

    // The home screen of a sign-in owns its service: closed and released when the screen goes.
    void adopt(std::unique_ptr<service::ChatService> chat);
    service::ChatService &chat() const { return _chat; }

    int tab() const { return _tab; }
    void select(int tab);
    bool wide() const { return _wide; }

    // Parts, for tests and screenshots.
    NavigationBar *bottomBar() const { return _bottom; }
    NavigationBar *rail() const { return _rail; }
    QAbstractButton *actionButton() const { return _action; }
    PaintedList *roomList() const { return _rooms; }
    PaintedList *friendList() const { return _friends; }
    RoomListModel *roomModel() const { return _roomModel; }
    FriendListModel *friendModel() const { return _friendModel; }
    Navigator *detail() const { return _detail; }
    Page *listPage() const { return _listPage; }
    QWidget *tabContent(int tab) const;
    ActivityReport *activity() const { return _activity; }

    // Whether the app counts as in the foreground (tests replace it).
    void setForegroundCheck(std::function<bool()> foreground);

    // The new chat flow and the add friend dialog, as the action button runs them.
    void newChat();
    void addFriend();
    // The friend menu of a mutual friend.
    void friendMenu(const service::Person &person);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *_buildRooms();
    QWidget *_buildFriends();
    QWidget *_buildProfile();
    QWidget *_buildSettings();
    void _arrange();
    void _updateChrome();
    void _redrawBadges();
    void _onRoomTap(const QModelIndex &index);
    void _onFriendTap(const QModelIndex &index, const QPoint &point);
    void _onAlert(const service::ChatAlert &alert);
    void _resumed();
    void _openFromPush(const QString &roomId);
    // Runs a guarded action; shows `success` as a toast when it yields one, errorText on failure.
    void _run(std::function<QCoro::Task<std::optional<QString>>()> action);
    QCoro::Task<> _newChatFlow();
    QCoro::Task<> _addFriendFlow();
    QCoro::Task<> _friendMenuFlow(service::Person person);

    service::ChatService &_chat;
    std::unique_ptr<service::ChatService> _owned;
    service::AppAuth &_auth;
    int _tab = roomsTab;
    bool _wide = false;
    bool _arranged = false;
    std::function<bool()> _foreground;

    NavigationBar *_rail;
    NavigationBar *_bottom;
    QWidget *_railDivider;
    QWidget *_detailDivider;
    DetailPane *_pane;
    QWidget *_narrow;
    Navigator *_detail;
    Page *_listPage;
    QStackedWidget *_tabs;
    QAbstractButton *_action;
    QAbstractButton *_railAvatar;

    PaintedList *_rooms = nullptr;
    QLabel *_noRooms = nullptr;
    PaintedList *_friends = nullptr;
    RoomListModel *_roomModel = nullptr;
    FriendListModel *_friendModel = nullptr;
    FriendDelegate *_friendDelegate = nullptr;
    ActivityReport *_activity;
    QList<TabHandles *> _tabHandles;
    bool _wasForeground = true;
};

} // namespace quillo::ui

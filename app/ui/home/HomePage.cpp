/*
 * Assembles the signed-in home screen and connects its lists, tabs and badges to the chat service.
 * The constructor builds the four tabs once, and select switches between them while _updateChrome
 * brings title, bars and action button along. _arrange moves the one list page between a wide
 * layout with a detail area and a narrow one with a bottom bar, and carries open pages across.
 * Taps and menus run as detached coroutines that check that the screen still exists after waiting;
 * changes to friends go through _run, which reports the outcome as a toast. Service signals,
 * application state and an application-wide event filter keep badges, activity and layout current.
 */
#include "HomePage.h"

#include "diagnostics/Async.h"
#include "prefs/AppPrefs.h"
#include "desktop/DesktopIntegration.h"
#include "prefs/Push.h"
#include "service/AppAuth.h"
#include "service/ErrorText.h"
#include "service/chat/ChatService.h"
#include "ui/chat/OpenRoom.h"
#include "ui/home/ActivityReport.h"
#include "ui/home/AlertRouting.h"
#include "ui/home/FriendDelegate.h"
#include "ui/home/FriendListModel.h"
#include "ui/home/FriendRowButtons.h"
#include "ui/home/GroupCreatePage.h"
#include "ui/home/HomeButtons.h"
#include "ui/home/HomeKeys.h"
#include "ui/home/HomeSheets.h"
#include "ui/home/PaintedList.h"
#include "ui/home/RoomDelegate.h"
#include "ui/home/RoomListModel.h"
#include "ui/profile/FriendProfilePage.h"
#include "ui/profile/MyProfileView.h"
#include "ui/settings/SettingsView.h"
#include "ui/kit/DetailPane.h"
#include "ui/kit/NavigationBar.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/Theme.h"
#include "ui/kit/TitleBar.h"
#include "ui/kit/Toast.h"
#include "ui/kit/Views.h"
#include "ui/start/EnterHome.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillo::ui {

using service::ChatRoom;
using service::Person;

namespace {

// Indexed by tab number. The order has to match destinations() and the order in which the
// constructor adds the tab contents.
const QStringList kTitles{QStringLiteral("친구"), QStringLiteral("Quillo"), QStringLiteral("프로필"),
                          QStringLiteral("설정")};

QWidget *divider(Qt::Orientation orientation)
{
    auto *line = new QWidget;
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, theme::raised);
    line->setPalette(palette);
    if (orientation == Qt::Vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

// Badges start at zero here and are filled in by _redrawBadges.
QList<Destination> destinations()
{
    return {{Icon::people, QStringLiteral("친구"), 0},
            {Icon::chatBubble, QStringLiteral("대화방"), 0},
            {std::nullopt, QStringLiteral("프로필"), 0},
            {Icon::settings, QStringLiteral("설정"), 0}};
}

// The tab content with the action button floating at its lower right.
class TabArea : public QWidget {
public:
    // Both widgets become children without a layout, since the button has to overlap the tab
    // content.
    TabArea(QStackedWidget *tabs, QAbstractButton *action)
        : _tabs(tabs)
        , _action(action)
    {
        tabs->setParent(this);
        action->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        _tabs->setGeometry(rect());
        // Keeps a margin of 16 from both edges: in an area of 400 by 600 a button of 56 lands at
        // (328, 528).
        _action->move(width() - _action->width() - 16, height() - _action->height() - 16);
        // The tab stack covers the whole area, so the button must stay above it to be seen and
        // clicked.
        _action->raise();
    }

private:
    QStackedWidget *_tabs;
    QAbstractButton *_action;
};

} // namespace

HomePage::HomePage(service::ChatService &chat, service::AppAuth &auth, QWidget *parent)
    : Page(QString(), parent)
    , _chat(chat)
    , _auth(auth)
    , _foreground(appInForeground)
{
    // The list page carries its own title bar, so this page's bar would be a second one.
    setTitleBarVisible(false);
    setAccessibleName(QStringLiteral("홈"));
    // The service ended this sign-in (the password changed elsewhere, the session revoked).
    connect(&_chat, &service::ChatService::sessionExpired, this,
            [this] { diagnostics::runDetached(sessionEnded(this, &_chat, &_auth)); });

    _activity = new ActivityReport(
        [this] {
            // Failures are ignored: the next report tries again.
            diagnostics::runDetached([](service::ChatService *chat) -> QCoro::Task<> {
                // Caught inside the coroutine, so that a failed report doesn't reach the detached
                // runner as an error.
                try {
                    co_await chat->desktopActive();
                } catch (...) {
                }
            }(&_chat));
        },
        this);

    // The list column: title bar, the four tabs (all built and kept) and the action button.
    _tabs = new QStackedWidget;
    // The build calls also create the models and lists that the connections below use, so they
    // must come before them. Their order gives each tab its index.
    _tabs->addWidget(_buildFriends());
    _tabs->addWidget(_buildRooms());
    _tabs->addWidget(_buildProfile());
    _tabs->addWidget(_buildSettings());
    auto *action = new ActionButton;
    _action = action;
    keepClearOfToasts(_action);
    // One button serves two tabs, so its action is chosen from the current tab at the moment of
    // the click.
    connect(_action, &QAbstractButton::clicked, this, [this] {
        if (_tab == friendsTab)
            addFriend();
        else if (_tab == roomsTab)
            newChat();
    });
    _listPage = new Page(kTitles.at(_tab));
    _listPage->setBody(new TabArea(_tabs, _action));

    _detail = new Navigator;
    _detail->setAccessibleName(QStringLiteral("상세 화면"));
    // The placeholder stays at index 0 of the detail area, and _arrange relies on this when it
    // moves pages out from index 1.
    _detail->push(panePlaceholderPage(), false);
    _pane = new DetailPane(_detail);
    _pane->setFixedWidth(listWidth);
    _narrow = new QWidget;
    auto *narrowColumn = new QVBoxLayout(_narrow);
    narrowColumn->setContentsMargins(0, 0, 0, 0);

    _rail = new NavigationBar(Qt::Vertical);
    _rail->setAccessibleName(QStringLiteral("탭"));
    _rail->setDestinations(destinations());
    // Reads the avatar on every paint, so the signals below only need to ask for a repaint.
    _railAvatar = new AvatarButton([this] { return _chat.me().avatar; }, 40);
    _railAvatar->setAccessibleName(QStringLiteral("내 프로필"));
    _railAvatar->setToolTip(QStringLiteral("내 프로필"));
    connect(_railAvatar, &QAbstractButton::clicked, this, [this] { select(profileTab); });
    _rail->setHeader(_railAvatar);
    _bottom = new NavigationBar(Qt::Horizontal);
    _bottom->setAccessibleName(QStringLiteral("탭"));
    keepClearOfToasts(_bottom);
    _bottom->setDestinations(destinations());
    // Both bars exist all the time and get the same wiring, so a change of layout only has to show
    // one and hide the other. The handles come after setDestinations because they are counted from
    // it.
    for (NavigationBar *bar : {_rail, _bottom}) {
        connect(bar, &NavigationBar::destinationChosen, this, &HomePage::select);
        _tabHandles.append(new TabHandles(bar, [this](int tab) { select(tab); }));
    }

    _railDivider = divider(Qt::Vertical);
    _detailDivider = divider(Qt::Vertical);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The row holds the parts of both layouts. _arrange decides which of them are visible.
    row->addWidget(_rail);
    row->addWidget(_railDivider);
    row->addWidget(_pane);
    row->addWidget(_narrow, 1);
    row->addWidget(_detailDivider);
    row->addWidget(_detail, 1);
    column->addLayout(row, 1);
    column->addWidget(_bottom);
    setBody(body);

    // Redraw on service events; models coalesce their own refreshes.
    connect(&chat, &service::ChatService::roomChanged, this, [this] { _redrawBadges(); });
    connect(&chat, &service::ChatService::friendUpdates, this, [this] { _railAvatar->update(); });
    connect(&chat, &service::ChatService::meChanged, this, [this] { _railAvatar->update(); });
    connect(&chat, &service::ChatService::connection, this, [this] { _railAvatar->update(); });
    connect(&chat, &service::ChatService::alerts, this, &HomePage::_onAlert);
    connect(_roomModel, &RoomListModel::unreadTotalChanged, this, &HomePage::_redrawBadges);
    connect(_friendModel, &FriendListModel::receivedCountChanged, this, &HomePage::_redrawBadges);
    // The room list marks the open room while painting, so a different open room needs a repaint
    // of the list but no change in the model.
    connect(&OpenRoomId::instance(), &OpenRoomId::changed, _rooms->viewport(), qOverload<>(&QWidget::update));

    // Back in the foreground: re-check the connection and the lists.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        const bool active = state == Qt::ApplicationActive;
        // Acts only on the change from inactive to active, so a repeated active state doesn't
        // reload anything.
        if (active && !_wasForeground)
            _resumed();
        _wasForeground = active;
    });
    // Seeded from the current state, so that a start in the foreground isn't taken for a return to
    // it.
    _wasForeground = _foreground();
    // Connected before attach, so that a room announced while attaching isn't missed.
    connect(&prefs::Push::instance(), &prefs::Push::openRoom, this, &HomePage::_openFromPush);
    diagnostics::runDetached(prefs::Push::instance().attach());
    if (auto *desktop = desktop::DesktopIntegration::current())
        attachDesktop(desktop);
    // Pointer, hover, wheel and key events anywhere in the window count as activity.
    qApp->installEventFilter(this);
    _activity->start();
    installHomeKeys(this);

    _redrawBadges();
    // Passes select's check for the tab already shown because _arranged is still false. This gives
    // the title, the bars and the action button their first state.
    select(_tab);
    _arrange();
}

void HomePage::attachDesktop(desktop::DesktopIntegration *desktop)
{
    // Tray badge, system notifications and the launcher count follow this sign-in.
    desktop->setRoomHooks([] { return openRoomId(); }, {});
    desktop->attach(&_chat);
}

HomePage::~HomePage()
{
    // Done first, so that no application event reaches this object while it is being taken apart.
    qApp->removeEventFilter(this);
    if (auto *desktop = desktop::DesktopIntegration::current())
        desktop->detach();
    // Without adopt the service belongs to someone else and is left running.
    if (!_owned)
        return;
    // The views below this screen still see the service while they go; its shutdown outlives them.
    service::ChatService *chat = _owned.release();
    diagnostics::runDetached([](service::ChatService *chat) -> QCoro::Task<> {
        // The service must stay alive until close has finished, so deletion comes after the wait.
        // One that is already closed goes straight to deletion.
        if (!chat->isClosed())
            co_await chat->close();
        chat->deleteLater();
    }(chat));
}

// Takes ownership of the very service given to the constructor, which until then is held only by
// reference. From here on the destructor closes and deletes it.
void HomePage::adopt(std::unique_ptr<service::ChatService> chat)
{
    Q_ASSERT(chat.get() == &_chat);
    _owned = std::move(chat);
}

// The check is kept in two places, here for alerts and in the activity report, and both must be
// replaced together.
void HomePage::setForegroundCheck(std::function<bool()> foreground)
{
    _foreground = std::move(foreground);
    _activity->setForeground(_foreground);
}

QWidget *HomePage::tabContent(int tab) const
{
    return _tabs->widget(tab);
}

// Builds the room list and its empty hint as two pages of one stack. It sets _roomModel and
// _rooms, which the constructor and _arrange use afterwards.
QWidget *HomePage::_buildRooms()
{
    auto *area = new QStackedWidget;
    _roomModel = new RoomListModel(_chat, this);
    _rooms = new PaintedList;
    _rooms->setAccessibleName(QStringLiteral("대화방 목록"));
    _rooms->setUniformItemSizes(true);
    _rooms->setModel(_roomModel);
    // The delegate asks for the open room when it needs it. In the narrow layout the answer is an
    // empty id, since an open room covers the list there and needs no mark.
    _rooms->setItemDelegate(new RoomDelegate(
        [this]() -> QString { return _wide ? openRoomId().value_or(QString()) : QString(); }, _rooms));
    connect(_rooms, &PaintedList::tapped, this, [this](const QModelIndex &index) { _onRoomTap(index); });
    _noRooms = new QLabel(QStringLiteral("오른쪽 아래 + 버튼으로 대화를 시작하세요"));
    _noRooms->setTextFormat(Qt::PlainText);
    _noRooms->setAlignment(Qt::AlignCenter);
    _noRooms->setWordWrap(true);
    _noRooms->setMargin(24);
    setUnitFont(_noRooms, 14);
    QPalette palette = _noRooms->palette();
    palette.setColor(QPalette::WindowText, theme::muted);
    _noRooms->setPalette(palette);
    area->addWidget(_rooms);
    area->addWidget(_noRooms);
    // Shows the hint when the model has no rows and the list otherwise. It runs after every
    // refresh and once right away, because the first refresh may not have come yet.
    const auto showEmpty = [this, area] { area->setCurrentWidget(_roomModel->rowCount() ? static_cast<QWidget *>(_rooms) : _noRooms); };
    connect(_roomModel, &RoomListModel::refreshed, area, showEmpty);
    showEmpty();
    return area;
}

QWidget *HomePage::_buildFriends()
{
    _friendModel = new FriendListModel(_chat, this);
    _friends = new PaintedList;
    _friends->setAccessibleName(QStringLiteral("친구 목록"));
    _friends->setModel(_friendModel);
    _friendDelegate = new FriendDelegate(_friends);
    _friends->setItemDelegate(_friendDelegate);
    connect(_friends, &PaintedList::tapped, this, &HomePage::_onFriendTap);
    // A pressed button reports an index and a point, just as a tap on the painted row does, so
    // both reach the same hit test in _onFriendTap.
    new FriendRowButtons(_friends, _friendModel, _friendDelegate,
                         [this](const QModelIndex &index, const QPoint &point) { _onFriendTap(index, point); });
    // Only rows of friends have a menu. Holding any other kind of row does nothing.
    connect(_friends, &PaintedList::held, this, [this](const QModelIndex &index) {
        if (_friendModel->rowAt(index.row()).kind == FriendListModel::Kind::friend_)
            friendMenu(_friendModel->rowAt(index.row()).person);
    });
    return _friends;
}

QWidget *HomePage::_buildProfile()
{
    return new MyProfileView(_chat, [this](int tab) { select(tab); });
}

QWidget *HomePage::_buildSettings()
{
    return new SettingsView(_chat, _auth);
}

// Numbers outside the four tabs are ignored. Choosing the current tab scrolls its list to the top
// if that list is visible; profile and settings stay as they are.
void HomePage::select(int tab)
{
    if (tab < 0 || tab > settingsTab)
        return;
    // Before the first layout the same tab still has to pass through, since the constructor uses
    // this call to set up the chrome.
    if (tab == _tab && _arranged) {
        // The tab already shown scrolls back to the top.
        if (tab == roomsTab && _rooms->isVisible())
            _rooms->scrollToTopAnimated();
        else if (tab == friendsTab && _friends->isVisible())
            _friends->scrollToTopAnimated();
        return;
    }
    _tab = tab;
    _tabs->setCurrentIndex(tab);
    _updateChrome();
}

void HomePage::_updateChrome()
{
    _listPage->setTitle(kTitles.at(_tab));
    _rail->setSelected(_tab);
    _bottom->setSelected(_tab);
    // The cast holds because the constructor stores an ActionButton in _action and nothing here
    // replaces it.
    auto *action = static_cast<ActionButton *>(_action);
    if (_tab == friendsTab) {
        action->setGlyph(ActionButton::Glyph::addPerson);
        action->setToolTip(QStringLiteral("친구 추가"));
        action->setAccessibleName(QStringLiteral("친구 추가"));
    } else {
        action->setGlyph(ActionButton::Glyph::add);
        action->setToolTip(QStringLiteral("새 대화"));
        action->setAccessibleName(QStringLiteral("새 대화"));
    }
    // Profile and settings have nothing to add. They take the else branch above too, but its glyph
    // and name aren't seen there.
    _action->setVisible(_tab == friendsTab || _tab == roomsTab);
    // The handles copy the selection from the bars, so this has to follow setSelected.
    for (TabHandles *handles : std::as_const(_tabHandles))
        handles->refresh();
}

void HomePage::_redrawBadges()
{
    const int received = _friendModel->receivedCount();
    // The total has 64 bits and the badge takes an int. A total of 3,000,000,000 becomes
    // 2,147,483,647 instead of wrapping to a negative number.
    const int unread = int(qMin<qint64>(_roomModel->unreadTotal(), INT_MAX));
    for (NavigationBar *bar : {_rail, _bottom}) {
        bar->setBadge(friendsTab, received);
        bar->setBadge(roomsTab, unread);
    }
    _rail->setAccessibleDescription(QStringLiteral("받은 친구 요청 %1, 안 읽은 메시지 %2").arg(received).arg(unread));
    _bottom->setAccessibleDescription(_rail->accessibleDescription());
    // The handles' spoken names include the badge counts, so they are renewed after the bars have
    // them.
    for (TabHandles *handles : std::as_const(_tabHandles))
        handles->refresh();
}

void HomePage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    _arrange();
}

// Returns early unless the width has crossed between wide and narrow, so it can be called on every
// resize. The first call only places the widgets; later ones also move the open pages.
void HomePage::_arrange()
{
    const bool wide = isWide(this);
    if (_arranged && wide == _wide)
        return;
    // Taken before _arranged is set, because on the first call there is no earlier layout to move
    // pages from.
    const bool switching = _arranged;
    _arranged = true;
    _wide = wide;
    // What is open stays open: the detail pages become full pages over home, and back.
    if (Navigator *root = Navigator::of(this); switching && root) {
        // Only pages above home move to the detail area. With start, home and chat in the root
        // navigator, home is 1 and the move begins at 2. If home isn't found, nothing is moved.
        const int home = int(root->pages().indexOf(static_cast<Page *>(Page::of(this))));
        if (wide && home >= 0)
            root->handOver(_detail, home + 1);
        else if (!wide)
            _detail->handOver(root, 1);
    }
    // The list column moves between the detail pane marker (wide) and the plain page (narrow), so
    // that pages opened from the lists go to the detail area only in the wide layout.
    if (wide)
        _pane->layout()->addWidget(_listPage);
    else
        _narrow->layout()->addWidget(_listPage);
    // Qt hides a widget when its parent changes, so the moved page has to be shown again.
    _listPage->show();
    _rail->setVisible(wide);
    _railDivider->setVisible(wide);
    _pane->setVisible(wide);
    _detailDivider->setVisible(wide);
    _detail->setVisible(wide);
    _narrow->setVisible(!wide);
    _bottom->setVisible(!wide);
    // Whether the open room is marked depends on _wide, so the visible rows are painted again.
    _rooms->viewport()->update();
}

// Runs a service call started by a tap and shows its outcome as a toast. The action returns the
// text for success, or nullopt to finish silently; an exception becomes an error text. It may
// outlive this screen, so actions capture the service and plain values instead of the page.
void HomePage::_run(std::function<QCoro::Task<std::optional<QString>>()> action)
{
    QPointer<HomePage> self(this);
    diagnostics::runDetached([](QPointer<HomePage> self, std::function<QCoro::Task<std::optional<QString>>()> action)
                                 -> QCoro::Task<> {
        // These locals live in the coroutine's frame, so the inner lambda can refer to them until
        // guardTap has finished.
        std::optional<QString> success;
        std::exception_ptr failure;
        try {
            // Named: GCC 12 destroys temporaries of a co_await expression twice.
            std::function<QCoro::Task<>()> guarded = [&]() -> QCoro::Task<> { success = co_await action(); };
            co_await guardTap(self->_listPage, std::move(guarded));
        } catch (...) {
            // Kept for later, so that the check for a destroyed screen comes before any toast, for
            // failure and success alike.
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure)
            toast(self->_listPage, service::errorText(failure));
        else if (success)
            toast(self->_listPage, *success);
    }(self, std::move(action)));
}

void HomePage::_onRoomTap(const QModelIndex &index)
{
    // The row may no longer hold a room by the time the tap is handled.
    const ChatRoom room = _roomModel->roomAt(index.row());
    if (room.isNull())
        return;
    diagnostics::runDetached(openRoom(_rooms, &_chat, room));
}

void HomePage::_onFriendTap(const QModelIndex &index, const QPoint &point)
{
    const FriendListModel::Row row = _friendModel->rowAt(index.row());
    // The point decides between the painted buttons and the row itself, using the same delegate
    // that draws them.
    const FriendDelegate::Hit hit = _friendDelegate->hit(index, _friends->visualRect(index), point);
    service::ChatService *chat = &_chat;
    // Copied out of the row, because the list can change while the request is running.
    const QString id = row.person.id;
    const QString name = row.person.name;
    switch (hit) {
    case FriendDelegate::Hit::accept:
        // The captured name is read again after the wait. This works because _run keeps the action
        // in its own frame until the task is done.
        _run([chat, id, name]() -> QCoro::Task<std::optional<QString>> {
            QString user = id;
            co_await chat->acceptFriend(std::move(user));
            co_return name + QStringLiteral(" 님과 친구가 되었습니다");
        });
        return;
    // Declining a received request and cancelling a sent one are the same call to the service.
    // Both end without a toast on success; the row's change is the feedback.
    case FriendDelegate::Hit::decline:
    case FriendDelegate::Hit::cancel:
        _run([chat, id]() -> QCoro::Task<std::optional<QString>> {
            QString user = id;
            co_await chat->removeFriend(std::move(user));
            co_return std::nullopt;
        });
        return;
    case FriendDelegate::Hit::row:
        // A tap on the user's own row switches tabs, while a friend's row opens a profile page.
        // Other kinds of rows ignore taps outside their buttons.
        if (row.kind == FriendListModel::Kind::me)
            select(profileTab);
        else if (row.kind == FriendListModel::Kind::friend_)
            diagnostics::runDetached(openPage(_friends, new FriendProfilePage(_chat, row.person)));
        return;
    case FriendDelegate::Hit::none:
        return;
    }
}

void HomePage::newChat()
{
    diagnostics::runDetached(_newChatFlow());
}

void HomePage::addFriend()
{
    diagnostics::runDetached(_addFriendFlow());
}

void HomePage::friendMenu(const Person &person)
{
    diagnostics::runDetached(_friendMenuFlow(person));
}

// Asks for the kind of chat first, then for its members. Each wait is followed by a check of self,
// since members such as _listPage can't be used once the screen is gone.
QCoro::Task<> HomePage::_newChatFlow()
{
    QPointer<HomePage> self(this);
    const QVariant choice = co_await showSheet(_listPage, newChatSheet(), BottomSheet::fitContent);
    if (!self || !choice.isValid())
        co_return;
    // Read after the sheet has closed, so that friends gained or lost meanwhile are taken into
    // account. Both kinds of chat need at least one.
    const QList<Person> friends = _friendModel->mutualFriends();
    if (friends.isEmpty()) {
        toast(_listPage, QStringLiteral("먼저 친구 탭에서 친구를 추가하세요"));
        co_return;
    }
    if (choice.toString() == QLatin1String("group")) {
        auto *page = new GroupCreatePage(_chat, friends);
        co_await openPage(_listPage, page);
        // The group page creates and opens its room by itself, so nothing is left to do here. Any
        // other choice continues with picking one friend.
        co_return;
    }
    QWidget *pick = friendPickSheet(friends);
    const QVariant picked = co_await showSheet(_listPage, pick, 0.6);
    if (!self || !picked.isValid())
        co_return;
    service::ChatService *chat = &_chat;
    const QString id = picked.toString();
    // Only describes the request; openRoom decides when to run it. It holds the service and the
    // id, not this screen.
    RoomSource direct = [chat, id]() { return chat->openDirect(id); };
    co_await openRoom(_listPage, chat, std::move(direct));
}

QCoro::Task<> HomePage::_addFriendFlow()
{
    QPointer<HomePage> self(this);
    const QVariant entered = co_await showDialog(_listPage, addFriendDialog());
    if (!self || !entered.isValid())
        co_return;
    // Blank input ends the flow quietly, without a request or an error toast.
    const QString query = entered.toString().trimmed();
    if (query.isEmpty())
        co_return;
    service::ChatService *chat = &_chat;
    _run([chat, query]() -> QCoro::Task<std::optional<QString>> {
        QString entry = query;
        // The service answers with the person it found for the entry, so the message names them
        // and doesn't repeat what was typed.
        const Person person = co_await chat->addFriend(std::move(entry));
        // The other user had already asked: the request completed the friendship.
        if (chat->friendState(person.id) == service::FriendState::friend_)
            co_return person.name + QStringLiteral(" 님과 친구가 되었습니다");
        co_return person.name + QStringLiteral(" 님에게 친구 요청을 보냈습니다");
    });
}

// Takes the person by value, because the reference passed to friendMenu may be gone while the
// sheet is still open. The coroutine keeps its own copy.
QCoro::Task<> HomePage::_friendMenuFlow(Person person)
{
    QPointer<HomePage> self(this);
    // The online state is read once, as the menu is built.
    QWidget *menu = friendMenuSheet(person, _chat.isOnline(person.id));
    const QVariant choice = co_await showSheet(_listPage, menu, BottomSheet::fitContent);
    // Closing the sheet without a choice ends here. After it, the choice is matched by its text,
    // and an unknown one does nothing.
    if (!self || !choice.isValid())
        co_return;
    service::ChatService *chat = &_chat;
    const QString id = person.id;
    const QString what = choice.toString();
    if (what == QLatin1String("chat")) {
        RoomSource direct = [chat, id]() { return chat->openDirect(id); };
        co_await openRoom(_listPage, chat, std::move(direct));
    } else if (what == QLatin1String("remove")) {
        const QString title = person.name + QStringLiteral(" 님을 친구에서 삭제할까요?");
        const bool sure = co_await confirmDialog(_listPage, QStringLiteral("삭제"), title,
                                                 QStringLiteral("대화방은 그대로 남습니다."));
        // Both the screen and the answer are checked: the question is a second wait, during which
        // home may have been closed.
        if (!self || !sure)
            co_return;
        _run([chat, id]() -> QCoro::Task<std::optional<QString>> {
            QString user = id;
            co_await chat->removeFriend(std::move(user));
            co_return QStringLiteral("친구에서 삭제했습니다");
        });
    } else if (what == QLatin1String("block")) {
        const QString title = person.name + QStringLiteral(" 님을 차단할까요?");
        const bool sure = co_await confirmDialog(
            _listPage, QStringLiteral("차단"), title,
            QStringLiteral("친구에서 빠지고, 상대는 나에게 친구 요청이나 1:1 메시지를 보낼 수 없습니다. 설정 > 차단한 "
                           "사용자에서 풀 수 있습니다."),
            true);
        if (!self || !sure)
            co_return;
        // Started only after a confirmed question. It runs through _run like removal, so a refused
        // block appears as an error toast.
        _run([chat, id]() -> QCoro::Task<std::optional<QString>> {
            QString user = id;
            co_await chat->blockUser(std::move(user));
            co_return QStringLiteral("차단했습니다");
        });
    }
}

void HomePage::_onAlert(const service::ChatAlert &alert)
{
    // The route has three outcomes: nothing means no alert, true means a friend request, which
    // carries no room id, and false means a message, which carries its room's id.
    if (const std::optional<bool> friendRequest = alertRoute(alert, openRoomId(), _foreground(), _chat.userId()))
        prefs::AppPrefs::instance().alert(*friendRequest, *friendRequest ? QString() : alert.room.id());
}

// Catches up after time in the background. The steps run side by side as separate tasks, so a slow
// or failed one doesn't hold up the others.
void HomePage::_resumed()
{
    service::ChatService *chat = &_chat;
    diagnostics::runDetached(chat->checkConnection());
    diagnostics::runDetached([](service::ChatService *chat) -> QCoro::Task<> {
        // A failed reload is ignored here; the friends already loaded stay as they are on this
        // screen.
        try {
            co_await chat->loadFriends();
        } catch (...) {
        }
    }(chat));
    // A room left open is in view again, so its messages count as read from now on.
    if (const std::optional<QString> open = openRoomId()) {
        const ChatRoom room = chat->room(*open);
        if (!room.isNull())
            diagnostics::runDetached(chat->markRead(room));
    }
    _activity->touched();
}

void HomePage::_openFromPush(const QString &roomId)
{
    // A clicked system notification: its room opens like one tapped in the list.
    prefs::Push::instance().clearPending();
    const ChatRoom room = _chat.room(roomId);
    if (!room.isNull())
        diagnostics::runDetached(openRoom(_rooms, &_chat, room));
}

// Installed on the application, so it sees the events of every object, not only those of this
// page. It only observes: the result is false throughout and the events go on to their targets.
bool HomePage::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::HoverMove:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress: {
        auto *widget = qobject_cast<QWidget *>(watched);
        // Widgets in other windows don't count. Events sent to objects that aren't widgets are
        // skipped by the cast.
        if (widget && widget->window() == window())
            _activity->touched();
        break;
    }
    case QEvent::Resize:
        // Also while a page opened from home covers it: the layout, and where open pages
        // belong, follow the window's width.
        if (watched == window() && watched != this)
            _arrange();
        break;
    default:
        break;
    }
    return false;
}

} // namespace quillo::ui

/*
 * Runs the screen of one chat room: it ties the message list, the search bar, the input area and
 * the title menu to a shared room and its service. Service signals for this room are gathered in
 * _changes and _firstChanged, and one queued _refresh applies them to the model. User actions run
 * as detached coroutines that ask in a sheet or dialog, then call the service, mostly through
 * _run, which shows the errors. The page can be destroyed during any wait, so they hold a QPointer
 * to it and test that before touching members again. Once _closed is set, refreshes and read marks
 * stop.
 */
#include "ChatPage.h"

#include "diagnostics/Async.h"
#include "media/Download.h"
#include "media/Reveal.h"
#include "prefs/AppPrefs.h"
#include "service/chat/ChatService.h"
#include "shared/BlockedFiles.h"
#include "ui/chat/ChatIcons.h"
#include "ui/chat/ChatInput.h"
#include "ui/chat/ChatMedia.h"
#include "ui/chat/ChatSearch.h"
#include "ui/chat/FullTextPage.h"
#include "ui/chat/MessageBox.h"
#include "ui/chat/MessageDelegate.h"
#include "ui/chat/MessageModel.h"
#include "ui/chat/MessageView.h"
#include "ui/chat/NewMessagesButton.h"
#include "ui/chat/OlderMessages.h"
#include "ui/chat/OpenRoom.h"
#include "ui/chat/PhotoViewPage.h"
#include "ui/chat/RoomSheets.h"
#include "ui/kit/CharacterAvatar.h"
#include "ui/kit/ErrorText.h"
#include "ui/kit/NetworkImages.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/Theme.h"
#include "ui/kit/TitleBar.h"
#include "ui/kit/Toast.h"
#include "ui/kit/Views.h"
#include "ui/kit/WindowKeys.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillo::ui {

using service::ChatMessage;
using service::ChatRoom;
using service::ChatService;
using service::Person;
using service::RoomChange;

namespace {

// A task that finishes at once, for the branch of messageMenu where the sheet returned no known
// choice.
QCoro::Task<> nothing()
{
    co_return;
}

} // namespace

ChatPage::ChatPage(ChatService *chat, ChatRoom room, QWidget *parent)
    : Page(QString(), parent)
    , _chat(chat)
    , _room(std::move(room))
    , _media(new ChatMedia(this))
    , _model(new MessageModel(this))
{
    setObjectName(QStringLiteral("chatPage"));
    OpenRoomId::instance().set(_room.id());
    // The page can be built without a service: the user id is then empty and the service signals
    // below are not connected.
    _model->setRoom(_room, chat ? chat->userId() : QString());
    _model->setHidden(_hidden());
    // The delegate gets a pointer to the download map, so openFile shows progress by changing the
    // map and repainting the viewport, without a model change.
    _delegate = new MessageDelegate(_model, chat, _media, &_downloads, this);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _list = new MessageView(_model, _delegate, body);
    _search = new ChatSearchBar(_list, new OlderMessages(chat, _room, _list), body);
    // A child of the list that is deliberately not added to the column, so it takes no space from
    // the rows.
    _newBelow = new NewMessagesButton(_list);
    column->addWidget(_search);
    column->addWidget(_list, 1);
    _input = new ChatInput(chat, _room, body);
    column->addWidget(_input);
    setBody(body);
    // Has to come after the list is created, because _refreshTitle also sets the list's empty
    // text.
    _buildTitle();

    // A picture that arrives repaints the whole viewport; the address is not traced back to its
    // rows.
    connect(_media, &ChatMedia::changed, _list->viewport(), qOverload<>(&QWidget::update));
    connect(&NetworkImages::instance(), &NetworkImages::loaded, _list->viewport(), qOverload<>(&QWidget::update));
    connect(_list, &MessageView::bubbleTapped, this, &ChatPage::_onTap);
    // The row becomes a message id at once, since rows can shift while the menu waits for a
    // choice.
    connect(_list, &MessageView::bubbleMenuRequested, this, [this](int row) {
        diagnostics::runDetached(messageMenu(_model->item(row).message.id));
    });
    connect(_list, &MessageView::shownChanged, this, &ChatPage::_markReadIfSeen);
    if (chat) {
        connect(chat, &ChatService::messagesAdded, this, [this](const ChatRoom &room, int first) {
            if (room == _room)
                _changedFrom(first);
        });
        connect(chat, &ChatService::messageChanged, this, [this](const ChatRoom &room, int index) {
            if (room == _room)
                _changedFrom(index);
        });
        // The signal brings an id and no index. The model is rebuilt later, in _refresh, so its
        // rows can still tell where the change begins.
        connect(chat, &ChatService::messageRemoved, this, [this](const ChatRoom &room, const QString &messageId) {
            if (room == _room)
                _changedFrom(_model->indexAfterRowOf(messageId));
        });
        // The flags add up until _refresh takes them, so several signals in one burst lose
        // nothing.
        connect(chat, &ChatService::roomChanged, this, [this](const ChatRoom &room, service::RoomChanges changes) {
            if (room != _room)
                return;
            _changes |= changes;
            _scheduleRefresh();
        });
        // This only queues a refresh; _refresh finds out that the room is gone by looking it up in
        // the service.
        connect(chat, &ChatService::roomRemoved, this, [this](const ChatRoom &room) {
            if (room == _room)
                _scheduleRefresh();
        });
        connect(chat, &ChatService::connection, this, [this](bool) { _refreshTitle(); });
    }
    // Messages that came in while the application was in the background are marked read when it
    // becomes active again.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            _markReadIfSeen();
    });
    // With the emoji panel open the focus is left alone instead of returning to the message box.
    connect(_search, &ChatSearchBar::closed, this, [this] {
        if (!_input->panelOpen())
            _input->box()->setFocus();
    });
    // Files dragged from the file manager are sent as the attachment sheet would send them.
    setAcceptDrops(true);
    onWindowKeys(this, [this](QKeyEvent *event) { return _onKey(event); });
}

ChatPage::~ChatPage()
{
    // Another page may have registered its own room before this one is destroyed, so the id is
    // cleared only while it is still ours.
    if (openRoomId() == _room.id())
        OpenRoomId::instance().set(std::nullopt);
}

// Reads the stored ids on first use and then keeps this one set for the life of the page. Without
// loaded preferences it starts empty, and hideMessage still adds to it, so hiding then lasts as
// long as the page.
QSet<QString> &ChatPage::_hidden()
{
    if (!_hiddenIds)
        _hiddenIds = prefs::AppPrefs::isLoaded() ? prefs::AppPrefs::instance().hiddenIn(_room.id()) : QSet<QString>();
    return *_hiddenIds;
}

void ChatPage::_buildTitle()
{
    TitleBar *bar = titleBar();
    _avatar = new CharacterAvatar(_room.isGroup() ? QString() : _room.avatar(), 34, _room.isGroup(), std::nullopt);
    _avatar->setAccessibleName(QStringLiteral("대화방 사진"));
    auto *avatarBox = new QWidget;
    auto *avatarRow = new QHBoxLayout(avatarBox);
    avatarRow->setContentsMargins(8, 0, 10, 0);
    avatarRow->addWidget(_avatar);
    bar->setLeading(avatarBox);
    bar->setTitleUnits(18);

    _menuButton = new QToolButton(bar);
    _menuButton->setAccessibleName(QStringLiteral("대화방 메뉴"));
    _menuButton->setToolTip(QStringLiteral("대화방 메뉴"));
    _menuButton->setIcon(chatIconOf(ChatIcon::more, theme::gold, 24));
    _menuButton->setIconSize(QSize(24, 24));
    _menuButton->setFixedSize(48, 48);
    _menuButton->setAutoRaise(true);
    _menuButton->setCursor(Qt::PointingHandCursor);
    bar->addTrailing(_menuButton);
    _roomMenu = new QMenu(this);
    _roomMenu->setAccessibleName(QStringLiteral("대화방 메뉴"));
    _roomMenu->setStyleSheet(QStringLiteral("QMenu { background: %1; color: %2; padding: 4px 0; }"
                                            "QMenu::item { min-height: 48px; padding: 0 24px 0 16px; }"
                                            "QMenu::item:selected { background: %3; }")
                                 .arg(theme::surface.name(), theme::text.name(), theme::raised.name()));
    // The menu is rebuilt just before it opens, so the member count and the mute label are
    // current. The x offset lines up the right edges: a menu 200 wide under the 48 wide button
    // starts at -152.
    connect(_menuButton, &QToolButton::clicked, this, [this] {
        _refreshTitle();
        _roomMenu->popup(_menuButton->mapToGlobal(QPoint(_menuButton->width() - _roomMenu->sizeHint().width(),
                                                         _menuButton->height())));
    });
    _refreshTitle();
}

// Brings the title, the count, the empty text, the avatar and the room menu in line with the room.
// It can be called as often as needed, because the menu is emptied before it is filled; without a
// service it leaves everything as it is.
void ChatPage::_refreshTitle()
{
    if (!_chat)
        return;
    setTitle(_room.title());
    titleBar()->setCount(_room.isGroup() ? QString::number(_room.memberCount()) : QString());
    // A new group says who made it until its first message.
    const QString owner = _room.isGroup() ? _room.people().value(_room.owner()).name : QString();
    // An owner missing from the room's people yields an empty name and so the general text, the
    // same as in a one-to-one room.
    _list->setEmptyText(owner.isEmpty() ? QStringLiteral("아직 메시지가 없습니다.\n첫 메시지를 보내 보세요.")
                                        : owner + QStringLiteral(" 님이 만든 단체방입니다.\n첫 메시지를 보내 보세요."));
    if (!_room.isGroup() && _avatar->code() != _room.avatar())
        _avatar->setCode(_room.avatar());

    // Clearing deletes the old items along with their connections and the closures stored in them.
    _roomMenu->clear();
    auto add = [this](ChatIcon icon, const QString &text, std::function<QCoro::Task<>()> action, QColor color) {
        QAction *item = _roomMenu->addAction(chatIconOf(icon, color, 20), text);
        connect(item, &QAction::triggered, this, [action] { diagnostics::runDetached(action()); });
    };
    if (_room.isGroup()) {
        add(ChatIcon::personAdd, QStringLiteral("참여자 %1").arg(_room.memberCount()), [this] { return showMembers(); },
            theme::text);
        add(ChatIcon::plus, QStringLiteral("친구 초대"), [this] { return invite(); }, theme::text);
        // Renaming is offered to the group's owner alone.
        if (_room.owner() == _chat->userId())
            add(ChatIcon::edit, QStringLiteral("제목 바꾸기"), [this] { return rename(); }, theme::text);
    }
    const bool muted = prefs::AppPrefs::instance().isMuted(_room.id());
    // The label names the opposite of the present state, and the closure keeps that state by
    // value, so a click does what the label said even if the setting has changed since.
    add(ChatIcon::eyeOff, muted ? QStringLiteral("알림 켜기") : QStringLiteral("알림 끄기"),
        [this, muted]() -> QCoro::Task<> {
            // What is needed after the wait is held in locals: the captures live in the menu
            // item's connection, and a refresh during the wait would destroy them by clearing the
            // menu.
            const QString id = _room.id();
            QPointer<ChatPage> self(this);
            co_await prefs::AppPrefs::instance().setMuted(id, !muted);
            if (self)
                self->_refreshTitle();
        },
        theme::text);
    add(ChatIcon::exit, QStringLiteral("나가기"), [this] { return leave(); }, theme::error);
}

void ChatPage::showEvent(QShowEvent *event)
{
    Page::showEvent(event);
    // On opening, the first unread message under its line, else the newest; coming back from
    // the photo viewer keeps the place.
    if (!std::exchange(_shownOnce, true)) {
        // Looks up the unread row on each run, so the delayed second run works with the rows as
        // they are then. A negative row means there is no unread line.
        const auto place = [list = _list] {
            const int unread = list->messageModel()->unreadLineRow();
            if (unread >= 0)
                list->toRow(unread);
            else
                list->toBottom();
        };
        if (_found) {
            // Again once the rows have their sizes.
            const auto [words, id] = *_found;
            const auto found = [search = _search, words, id] { search->openAt(words, id); };
            found();
            QTimer::singleShot(0, _search, found);
        } else {
            place();
            QTimer::singleShot(0, _list, place);
        }
    }
    // Runs on each showing, not just the first, so messages that arrived under another page are
    // marked on return.
    _markReadIfSeen();
}

bool ChatPage::_onKey(QKeyEvent *event)
{
    // The handler is installed for window keys, so a page that is hidden or covered has to decline
    // them itself.
    if (!isVisible() || !isTopmost())
        return false;
    // The keypad flag is dropped so that it does not spoil the exact comparisons below.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_F && mods == Qt::ControlModifier) {
        openSearch();
        return true;
    }
    // When nothing was open to close, this returns false and Escape counts as unused here.
    if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier)
        return closeTopmost();
    return false;
}

void ChatPage::openSearch()
{
    _search->open();
}

// Before the first showing the target is only stored and showEvent opens it in place of the usual
// starting position; afterwards the search jumps there directly.
void ChatPage::showFound(const QString &words, const QString &messageId)
{
    if (_shownOnce)
        _search->openAt(words, messageId);
    else
        _found = {words, messageId};
}

// Closes one layer per call and returns false when none is left. With the search open but the
// focus in the emoji panel, the first call closes the panel, the second the search, and the third
// returns false.
bool ChatPage::closeTopmost()
{
    // The search box holds the focus while it is being used; the emoji panel takes it away.
    const bool searching = _search->isOpen() && _search->isAncestorOf(QApplication::focusWidget());
    if (searching) {
        _search->close();
        return true;
    }
    if (_input->panelOpen()) {
        _input->toggleEmoji();
        return true;
    }
    if (_search->isOpen()) {
        _search->close();
        return true;
    }
    return false;
}

// Qt delivers a drop only where the drag was accepted, so enter and move make the same test; drags
// without local files are left unaccepted.
void ChatPage::dragEnterEvent(QDragEnterEvent *event)
{
    if (!localFilesOf(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void ChatPage::dragMoveEvent(QDragMoveEvent *event)
{
    if (!localFilesOf(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void ChatPage::dropEvent(QDropEvent *event)
{
    const QStringList files = localFilesOf(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    diagnostics::runDetached(_input->sendFiles(files));
}

// Keeps the lowest index reported since the last refresh: changes at 40, 12 and 30 lead to one
// model refresh from 12 on.
void ChatPage::_changedFrom(int index)
{
    _firstChanged = std::min(_firstChanged.value_or(index), index);
    _scheduleRefresh();
}

void ChatPage::_scheduleRefresh()
{
    if (_closed)
        return;
    // A sync brings a room's changes in bursts: one refresh per event-loop turn is enough.
    if (_refreshQueued)
        return;
    _refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Reset before the refresh runs, so a change signalled during it can queue another one.
        _refreshQueued = false;
        _refresh();
    });
}

void ChatPage::_refresh()
{
    if (_closed || !_chat)
        return;
    // The service no longer gives this room for its id, so the page has lost its subject and
    // closes.
    if (_chat->room(_room.id()) != _room) {
        _closedFromOutside();
        return;
    }
    // Must be worked out before the model is refreshed: an own message counts as new only while it
    // has no row yet.
    const bool ownNew = !_room.messages().isEmpty() && _room.messages().last().senderId == _chat->userId()
                     && _model->rowOf(_room.messages().last().id) < 0;
    // Both records are emptied before they are used, so changes that come in during the refresh
    // are kept for the next one.
    const service::RoomChanges changes = std::exchange(_changes, {});
    const std::optional<int> first = std::exchange(_firstChanged, std::nullopt);
    // Event lines and names run through the whole list; messages change from a place on.
    if (changes & (RoomChange::events | RoomChange::members))
        _model->refresh();
    else if (first)
        _model->refreshFrom(*first);
    // Runs in addition to the refreshes above, since reading marks can change without any message
    // changing.
    if (changes & RoomChange::reads)
        _model->refreshLive();
    if (changes & (RoomChange::title | RoomChange::members))
        _refreshTitle();
    // Sending takes the list to its end; messages from others do not move it from here.
    if (ownNew)
        _list->toBottom();
    _markReadIfSeen();
    emit refreshed();
}

// Handles a room that disappeared without this page asking for it. leave() sets _leaving before it
// calls the service, so the removal it causes stops at the guard and shows no message.
void ChatPage::_closedFromOutside()
{
    if (_leaving)
        return;
    _leaving = true;
    _closed = true;
    toast(this, _room.isGroup() ? QStringLiteral("이 대화방에서 나가게 되었습니다") : QStringLiteral("대화방이 닫혔습니다"));
    finish();
}

void ChatPage::_markReadIfSeen()
{
    // A message counts as seen only when the page is visible and the application active, so a room
    // open in the background keeps its unread count.
    if (_closed || !_chat || !isVisible() || QGuiApplication::applicationState() != Qt::ApplicationActive)
        return;
    // The unread test avoids needless calls, and the lookup avoids marking a room the service no
    // longer holds.
    if (_room.unreadFor(_chat->userId()) > 0 && _chat->room(_room.id()) == _room)
        diagnostics::runDetached(_chat->markRead(_room));
}

// The pointer leads to the room's own data and may be null. Code that needs the message after a
// wait copies it first, because the room can change in between.
const ChatMessage *ChatPage::_message(const QString &id) const
{
    return _room.message(id);
}

// The order matters: a failed photo or file gets the resend menu and not the viewer or a download.
// Plain text reacts only where the delegate laid out a "more" area, that is, where there is more
// to show.
void ChatPage::_onTap(int row)
{
    const ChatMessage &message = _model->item(row).message;
    if (message.isFailed())
        diagnostics::runDetached(failedMenu(message.id));
    else if (message.isImage())
        openPhoto(message.id);
    else if (message.isFile())
        diagnostics::runDetached(openFile(message.id));
    else if (!_delegate->geometry(row).more.isEmpty())
        openText(message.id);
}

// Awaits one service action, then shows the success text if there is one, or the error. Exceptions
// end here, so code after a wait on _run goes on after a failure too. The action is a parameter
// and thus lives in this coroutine's frame until its task is done.
QCoro::Task<> ChatPage::_run(Action action, QString success)
{
    QPointer<ChatPage> self = this;
    try {
        auto running = action();
        co_await std::move(running);
        if (self && !success.isEmpty())
            toast(self, success);
    } catch (...) {
        if (self)
            toastError(self, std::current_exception());
    }
}

// --- Room menu ---------------------------------------------------------------------------------

QCoro::Task<> ChatPage::showMembers()
{
    if (!_chat)
        co_return;
    QPointer<ChatPage> self = this;
    MembersSheet *sheet = new MembersSheet(_chat, _room);
    connect(sheet, &MembersSheet::kickRequested, this, [this, self, sheet](const QString &userId, const QString &name) {
        // This lambda captures nothing and takes its state as parameters, which are copied into
        // the coroutine frame. Captures would be lost with the temporary lambda at the first
        // suspension.
        diagnostics::runDetached([](QPointer<ChatPage> page, QPointer<MembersSheet> sheet, QString userId,
                                    QString name) -> QCoro::Task<> {
            if (!page)
                co_return;
            auto asking = confirmDialog(page, QStringLiteral("내보내기"), name + QStringLiteral(" 님을 내보낼까요?"),
                                        QStringLiteral("다시 초대받으면 들어올 수 있습니다."), true);
            const bool sure = co_await std::move(asking);
            if (!sure || !page)
                co_return;
            ChatRoom room = page->_room;
            QPointer<ChatService> chat = page->_chat;
            // The closure holds copies and no page pointer, so it does not depend on the page
            // staying alive.
            Action kick = [chat, room, userId] { return chat->kickFromGroup(room, userId); };
            auto running = page->_run(std::move(kick), name + QStringLiteral(" 님을 내보냈습니다"));
            co_await std::move(running);
            // The sheet may have been closed during the request. The rebuild follows a failed
            // removal as well, since _run does not pass errors on.
            if (sheet)
                sheet->rebuild();
        }(self, sheet, userId, name));
    });
    auto showing = showSheet(this, sheet, 0.6);
    co_await std::move(showing);
}

QCoro::Task<> ChatPage::invite()
{
    if (!_chat)
        co_return;
    QList<Person> candidates;
    for (const service::FriendEntry &entry : _chat->friends()) {
        // A friend whose id is in the room's reads counts as already being in the room and is not
        // offered.
        if (entry.state == service::FriendState::friend_ && !_room.reads().contains(entry.person.id))
            candidates.append(entry.person);
    }
    if (candidates.isEmpty()) {
        toast(this, QStringLiteral("초대할 수 있는 친구가 없습니다 (친구가 모두 이 방에 있습니다)"));
        co_return;
    }
    QPointer<ChatPage> self = this;
    auto picking = pickInvitees(this, candidates);
    const QStringList ids = co_await std::move(picking);
    // An empty selection ends the invitation without a call to the service.
    if (!self || ids.isEmpty())
        co_return;
    ChatRoom room = _room;
    QPointer<ChatService> chat = _chat;
    Action inviting = [chat, room, ids] { return chat->inviteToGroup(room, ids); };
    auto running = _run(std::move(inviting), QStringLiteral("%1명을 초대했습니다").arg(ids.size()));
    co_await std::move(running);
}

QCoro::Task<> ChatPage::rename()
{
    if (!_chat)
        co_return;
    QPointer<ChatPage> self = this;
    auto asking = askTitle(this, _room.title());
    const std::optional<QString> title = co_await std::move(asking);
    // No title, an empty one or an unchanged one sends nothing. The current title is read again
    // after the dialog, so a rename that arrived meanwhile is taken into account.
    if (!self || !title || title->isEmpty() || *title == _room.title())
        co_return;
    ChatRoom room = _room;
    QPointer<ChatService> chat = _chat;
    Action renaming = [chat, room, title = *title] { return chat->renameGroup(room, title); };
    auto running = _run(std::move(renaming));
    co_await std::move(running);
}

QCoro::Task<> ChatPage::leave()
{
    if (!_chat)
        co_return;
    QString message;
    if (_room.isGroup()) {
        message = QStringLiteral("대화 내용이 내 목록에서 사라지고, 다시 초대받아야 들어올 수 있습니다.");
        if (_room.owner() == _chat->userId())
            message += QStringLiteral(" 방장은 가장 먼저 들어온 참여자에게 넘어갑니다.");
    } else {
        message = QStringLiteral("대화 내용이 내 목록에서 사라집니다. 상대가 다시 메시지를 보내면 대화방이 다시 나타납니다.");
    }
    QPointer<ChatPage> self = this;
    auto asking = confirmDialog(this, QStringLiteral("나가기"), QStringLiteral("대화방을 나갈까요?"), message, true);
    const bool sure = co_await std::move(asking);
    if (!sure || !self || !_chat)
        co_return;
    // Set before the request so that the removal signal it may cause is not taken for a removal by
    // someone else. The call does not go through _run, because a failure has to undo this flag and
    // only success may close the page.
    _leaving = true;
    try {
        auto leaving = _chat->leaveRoom(_room);
        co_await std::move(leaving);
    } catch (...) {
        if (self) {
            // The page stays open after a failure, so a later removal from outside must be
            // reported again.
            _leaving = false;
            toastError(self, std::current_exception());
        }
        co_return;
    }
    if (self) {
        // Set before finish() so that a refresh still queued returns at once.
        _closed = true;
        finish();
    }
}

// --- Message menu ------------------------------------------------------------------------------

QCoro::Task<> ChatPage::messageMenu(QString messageId)
{
    const ChatMessage *found = _message(messageId);
    if (!found || !_chat)
        co_return;
    // A copy, because the room may change while the sheet is open.
    const ChatMessage message = *found;
    // Failed messages have a menu of their own, whichever way this one was requested.
    if (message.isFailed()) {
        auto failed = failedMenu(messageId);
        co_await std::move(failed);
        co_return;
    }
    QList<MenuRow> rows;
    // Copying is limited to text messages that are not deleted, so a photo or a file gets no such
    // row.
    if (!message.deleted && message.t == QLatin1String("text") && QGuiApplication::clipboard())
        rows.append({QStringLiteral("copy"), ChatIcon::copy, QStringLiteral("복사"), {}, false});
    // On its way, it is not the service's yet: nothing to delete or hide there.
    if (message.isOutgoing()) {
        // A photo or file still on its way has no row to offer, so no sheet opens.
        if (rows.isEmpty())
            co_return;
        QPointer<ChatPage> self = this;
        auto choosing = chooseRow(this, rows);
        const QString choice = co_await std::move(choosing);
        if (self && choice == QLatin1String("copy")) {
            auto copying = copyMessage(messageId);
            co_await std::move(copying);
        }
        co_return;
    }
    if (message.isFile())
        rows.append({QStringLiteral("reveal"), ChatIcon::folder, QStringLiteral("폴더에서 보기"), {}, false});
    // Deleting for everyone is offered for the user's own messages; hiding, below, is offered for
    // others' messages too.
    if (message.senderId == _chat->userId() && !message.deleted)
        rows.append({QStringLiteral("delete"), ChatIcon::trash, QStringLiteral("모두에게서 삭제"), {}, true});
    rows.append({QStringLiteral("hide"), ChatIcon::eyeOff, QStringLiteral("나에게서 삭제"),
                 QStringLiteral("이 기기에서만 안 보이고 다른 사람 화면에는 남습니다"), false});
    QPointer<ChatPage> self = this;
    auto choosing = chooseRow(this, rows);
    const QString choice = co_await std::move(choosing);
    if (!self)
        co_return;
    // Only the chosen branch is evaluated, so a single action starts. Closing the sheet without a
    // known choice leads to nothing().
    QCoro::Task<> next = choice == QLatin1String("copy")     ? copyMessage(messageId)
                       : choice == QLatin1String("reveal") ? openFile(messageId, true)
                       : choice == QLatin1String("delete") ? deleteForEveryone(messageId)
                       : choice == QLatin1String("hide")   ? hideMessage(messageId)
                                                           : nothing();
    co_await std::move(next);
}

QCoro::Task<> ChatPage::failedMenu(QString messageId)
{
    const ChatMessage *found = _message(messageId);
    // The state is checked here as well, since a resend may have changed it between the tap and
    // this call.
    if (!found || !found->isFailed() || !_chat)
        co_return;
    QPointer<ChatPage> self = this;
    auto choosing = chooseRow(this, {{QStringLiteral("resend"), ChatIcon::send, QStringLiteral("다시 보내기"), {}, false},
                                     {QStringLiteral("discard"), ChatIcon::trash, QStringLiteral("삭제"),
                                      QStringLiteral("보내지 못한 메시지를 이 기기에서 지웁니다"), true}});
    const QString choice = co_await std::move(choosing);
    if (!self)
        co_return;
    if (choice == QLatin1String("resend")) {
        auto resending = resendMessage(messageId);
        co_await std::move(resending);
    } else if (choice == QLatin1String("discard")) {
        // Discarding is a plain call with nothing to wait for, unlike resending.
        discardMessage(messageId);
    }
}

QCoro::Task<> ChatPage::resendMessage(QString messageId)
{
    if (!_chat)
        co_return;
    ChatRoom room = _room;
    // The service pointer is copied into the action along with the room and the id, so the request
    // does not reach through the page.
    QPointer<ChatService> chat = _chat;
    Action resending = [chat, room, messageId] { return chat->resend(room, messageId); };
    auto running = _run(std::move(resending));
    co_await std::move(running);
}

void ChatPage::discardMessage(const QString &messageId)
{
    if (_chat)
        _chat->discard(_room, messageId);
}

// Waits for nothing and is a coroutine only so that it fits among the choices of messageMenu. The
// message is looked up again, and if it went away while the sheet was open, nothing is copied.
QCoro::Task<> ChatPage::copyMessage(QString messageId)
{
    if (const ChatMessage *message = _message(messageId)) {
        QGuiApplication::clipboard()->setText(message->body);
        toast(this, QStringLiteral("복사했습니다"));
    }
    co_return;
}

QCoro::Task<> ChatPage::deleteForEveryone(QString messageId)
{
    const ChatMessage *found = _message(messageId);
    if (!found || !_chat)
        co_return;
    // The service call takes the whole message and not its id, so the copy has to last through the
    // dialog.
    const ChatMessage message = *found;
    QPointer<ChatPage> self = this;
    auto asking = confirmDialog(this, QStringLiteral("삭제"), QStringLiteral("모두에게서 삭제할까요?"),
                                QStringLiteral("방 사람들 화면에 \"삭제된 메시지입니다\"로 보입니다."), true);
    const bool sure = co_await std::move(asking);
    if (!sure || !self)
        co_return;
    ChatRoom room = _room;
    QPointer<ChatService> chat = _chat;
    Action deleting = [chat, room, message] { return chat->deleteForEveryone(room, message); };
    auto running = _run(std::move(deleting));
    co_await std::move(running);
}

QCoro::Task<> ChatPage::hideMessage(QString messageId)
{
    QPointer<ChatPage> self = this;
    // The choice is stored first and the page's set follows. If storing throws, the message stays
    // visible and the error goes to the caller.
    if (prefs::AppPrefs::isLoaded()) {
        auto hiding = prefs::AppPrefs::instance().hide(_room.id(), messageId);
        co_await std::move(hiding);
    }
    if (!self)
        co_return;
    _hidden().insert(messageId);
    _model->setHidden(_hidden());
}

// Downloads the file of a message, then opens it or, with share set, shows it in its folder. The
// entry in _downloads both drives the progress display and marks the transfer as running.
QCoro::Task<> ChatPage::openFile(QString messageId, bool share)
{
    const ChatMessage *found = _message(messageId);
    if (!found || !_chat)
        co_return;
    const ChatMessage message = *found;
    const QString id = message.extraText(QStringLiteral("id"));
    // A second tap during a download is ignored; without this, two transfers would share one
    // progress entry.
    if (_downloads.contains(id))
        co_return;
    QString name = message.extraText(QStringLiteral("name"));
    if (name.isEmpty())
        name = QStringLiteral("파일");
    const QJsonValue sizeValue = message.extra.value(QStringLiteral("size"));
    // The size may be stored as a number or as text: 2048 and "2048" both give 2048, while a
    // missing or unreadable value gives 0.
    const qint64 size = sizeValue.isDouble() ? qint64(sizeValue.toDouble()) : sizeValue.toString().toLongLong();
    _downloads.insert(id, 0.0);
    _list->viewport()->update();
    QPointer<ChatPage> self = this;
    try {
        // Progress can still be reported after the page is gone, so the callback tests its own
        // guarded pointer.
        media::DownloadProgress progress = [self, id](double fraction) {
            if (!self)
                return;
            self->_downloads[id] = fraction;
            self->_list->viewport()->update();
        };
        auto downloading = media::downloadFile(QUrl(_chat->mediaUrl(message)), id, name, size, std::move(progress),
                                               _chat->mediaKeepDays());
        const QString file = co_await std::move(downloading);
        if (!self)
            co_return;
        // Removed before the file is opened, so the bubble stops showing progress and a later tap
        // works again.
        _downloads.remove(id);
        _list->viewport()->update();
        // A program or script is never opened from a message, whatever the service let through.
        const QString blocked = shared::blockedExtension(name).isEmpty()
                                    ? shared::blockedExtension(QFileInfo(file).fileName())
                                    : shared::blockedExtension(name);
        // Showing the folder was asked for here, so a blocked type needs no explanation.
        if (share) {
            media::shareFile(file);
        } else if (!blocked.isEmpty()) {
            media::shareFile(file);
            toast(this, QStringLiteral("실행할 수 있는 파일(.%1)이라 열지 않고 폴더에서 보여 드립니다. 보낸 사람을 믿을 수 "
                                       "있을 때만 직접 여세요")
                            .arg(blocked));
        } else {
            auto opening = media::openFile(file);
            const bool opened = co_await std::move(opening);
            if (!opened) {
                // Needs only the local path and so runs even if the page closed during the
                // attempt; the toast needs the page.
                media::shareFile(file);
                if (self)
                    toast(self, QStringLiteral("이 파일을 열 프로그램이 없어 폴더에서 보여 드립니다: ")
                                    + QDir::toNativeSeparators(file));
            }
        }
    } catch (...) {
        if (!self)
            co_return;
        // The entry goes after a failure as well, or the guard at the start would refuse every
        // further try.
        _downloads.remove(id);
        _list->viewport()->update();
        toastError(self, std::current_exception());
    }
}

void ChatPage::openText(const QString &messageId)
{
    const ChatMessage *message = _message(messageId);
    if (!message)
        return;
    const QString title = _room.sender(*message).name + QStringLiteral("  ") + timeText(message->time);
    // This function is no coroutine, so the task of the opened page runs detached.
    diagnostics::runDetached(openPage(this, new FullTextPage(title, message->body)));
}

void ChatPage::openPhoto(const QString &messageId)
{
    const ChatMessage *message = _message(messageId);
    if (!message || !_chat)
        return;
    const QString title = _room.sender(*message).name + QStringLiteral("  ") + timeText(message->time);
    // The viewer shares this page's picture cache, so a picture already decoded for the list can
    // be shown without another download.
    auto *page = new PhotoViewPage(_chat->mediaUrl(*message), _chat->mediaUrl(*message, true), title, _media,
                                   _chat->mediaKeepDays());
    diagnostics::runDetached(openPage(this, page));
}

} // namespace quillo::ui

/*
 * Turns chat service signals into notifications and unread counts, and turns desktop actions back
 * into showing the window, opening a room or quitting. Attaching a service subscribes to it and
 * takes the current friend requests as already seen; detaching withdraws what was notified and
 * zeroes the counts. New messages and requests pass through one display step, which may hold a
 * notification briefly for a photo. Notifications are identified by string keys, so later text for
 * a room or user goes out under the same key and can be withdrawn by it.
 */
#include "DesktopIntegration.h"

#include "diagnostics/Async.h"
#include "diagnostics/Diagnostics.h"
#include "prefs/AppPrefs.h"
#include "prefs/Push.h"
#include "service/CharacterCatalog.h"
#include "service/Characters.h"
#include "service/Upload.h"
#include "service/chat/ChatService.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

namespace quillo::desktop {

using prefs::AppPrefs;
using service::ChatAlert;
using service::ChatRoom;
using service::ChatService;
using service::FriendState;

namespace {

// Set by the first instance constructed and cleared when that one is destroyed; further instances
// do not replace it.
DesktopIntegration *currentInstance = nullptr;

constexpr int previewLimit = 200;

QString nameOf(const service::Person &person)
{
    return person.name.isEmpty() ? person.username : person.name;
}

QString previewLine(QString text)
{
    // Collapses line breaks and runs of spaces first, so the limit counts what is shown. A
    // 250-character text keeps 199 characters plus the ellipsis, 200 in all.
    text = text.simplified();
    if (text.size() > previewLimit)
        text = text.left(previewLimit - 1) + QChar(0x2026);
    return text;
}

// Packaged characters only, for when the screens give no drawing of their own.
QImage packagedAvatar(const QString &code)
{
    static QHash<QString, QImage> cache;
    if (code.isEmpty())
        return {};
    auto it = cache.find(code);
    if (it == cache.end()) {
        const service::CharacterCatalog &catalog = service::CharacterCatalog::instance();
        // A code that is not packaged is stored as a null image, so it is looked up in the catalog
        // just once.
        it = cache.insert(code, catalog.isPackaged(code) ? QImage(catalog.packagedPath(code)) : QImage());
    }
    return *it;
}

QCoro::Task<bool> askBeforeQuit(QPointer<QWidget> window)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Quillo"),
                    QStringLiteral("파일을 올리는 중입니다. 지금 종료하면 올리기가 멈춥니다. 종료할까요?"),
                    QMessageBox::NoButton, window);
    QPushButton *quit = box.addButton(QStringLiteral("종료"), QMessageBox::AcceptRole);
    QPushButton *stay = box.addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    quit->setAccessibleName(QStringLiteral("종료"));
    stay->setAccessibleName(QStringLiteral("취소"));
    // Enter keeps the upload running; quitting takes a deliberate choice.
    box.setDefaultButton(stay);
    // Runs a nested event loop, so other events, including another quit request, can arrive before
    // it returns.
    box.exec();
    co_return box.clickedButton() == quit;
}

} // namespace

#if defined(Q_OS_WIN)
DesktopIntegration::DesktopIntegration(QWidget *window, QObject *parent)
    : QObject(parent)
    , _window(window)
{
    _setUp();
    _notifier.useTray(&_tray.systemIcon());
    _launcher.setWindow(window);
}
#else
// Delegates to the constructor below, which runs the shared setup once.
DesktopIntegration::DesktopIntegration(QWidget *window, QObject *parent)
    : DesktopIntegration(window, QDBusConnection::sessionBus(), parent)
{
}

DesktopIntegration::DesktopIntegration(QWidget *window, QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , _window(window)
    , _notifier(bus)
    , _launcher(bus)
{
    _setUp();
}
#endif

// Shared by the constructors. Without a window the tray and notifications are still connected, but
// there is no close handling and no quit shortcut.
void DesktopIntegration::_setUp()
{
    QWidget *window = _window;
    if (!currentInstance)
        currentInstance = this;
    connect(&_tray, &TrayIcon::showRequested, this, &DesktopIntegration::showWindow);
    connect(&_tray, &TrayIcon::quitRequested, this, [this] { diagnostics::runDetached(quit()); });
    connect(&_notifier, &DesktopNotifier::activated, this, &DesktopIntegration::_onActivated);
    _tray.setVisible(true);
    if (window) {
        // Lets eventFilter see the window's close event before the window does.
        window->installEventFilter(this);
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
        // Makes Ctrl+Q work while another window of the program has the focus.
        shortcut->setContext(Qt::ApplicationShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { diagnostics::runDetached(quit()); });
    }
}

DesktopIntegration::~DesktopIntegration()
{
    if (currentInstance == this)
        currentInstance = nullptr;
}

DesktopIntegration *DesktopIntegration::current()
{
    return currentInstance;
}

void DesktopIntegration::attach(ChatService *chat)
{
    // Drops the previous service's connections and notifications first, so attaching again cannot
    // deliver a signal twice. Attaching null therefore amounts to detaching.
    detach();
    _chat = chat;
    if (!chat)
        return;
    _connections << connect(chat, &ChatService::alerts, this, &DesktopIntegration::_onAlert)
                 << connect(chat, &ChatService::roomAdded, this, &DesktopIntegration::_onRoom)
                 << connect(chat, &ChatService::roomChanged, this, &DesktopIntegration::_onRoom)
                 << connect(chat, &ChatService::roomRemoved, this, &DesktopIntegration::_onRoom)
                 << connect(chat, &ChatService::friendUpdates, this, &DesktopIntegration::_onFriends)
                 << connect(chat, &QObject::destroyed, this, &DesktopIntegration::detach);
    // Requests already waiting at sign-in are on the home screen; only new ones notify.
    _requests = _receivedRequests();
    // Rooms may already hold unread messages at sign-in; this shows them without waiting for a
    // signal.
    _recount();
}

void DesktopIntegration::detach()
{
    for (const QMetaObject::Connection &c : std::as_const(_connections))
        disconnect(c);
    _connections.clear();
    // Needs the keys in _counts and _requests, so both are cleared after the withdrawals.
    for (auto it = _counts.cbegin(); it != _counts.cend(); ++it)
        _notifier.withdraw(roomKey(it.key()));
    for (const QString &userId : std::as_const(_requests))
        _notifier.withdraw(friendKey(userId));
    _held.clear();
    _counts.clear();
    _requests.clear();
    _chat = nullptr;
    // With _chat now null the total comes out as zero, which clears the tray and launcher counts.
    _recount();
}

void DesktopIntegration::setRoomHooks(OpenRoomId openRoomId, OpenRoom openRoom)
{
    _openRoomId = std::move(openRoomId);
    _openRoom = std::move(openRoom);
}

void DesktopIntegration::setConfirmQuit(ConfirmQuit confirm)
{
    _confirmQuit = std::move(confirm);
}

void DesktopIntegration::setAvatarPictures(AvatarPictures pictures)
{
    _avatars = std::move(pictures);
}

void DesktopIntegration::showWindow()
{
    if (!_window)
        return;
    // A minimised window is already visible to Qt, so show alone would not restore it.
    if (_window->isMinimized())
        _window->showNormal();
    else
        _window->show();
    _window->raise();
    _window->activateWindow();
}

// The order matters: ask, save the log, detach, close the service, then announce and end the event
// loop. The object and its event loop must stay alive across the awaits.
QCoro::Task<> DesktopIntegration::quit()
{
    if (_quitting)
        co_return;
    if (service::uploadsInFlight() > 0) {
        _quitting = true; // one question at a time
        bool go = false;
        if (_confirmQuit)
            go = co_await _confirmQuit();
        else
            go = co_await askBeforeQuit(_window);
        // Reset so that a declined quit can be requested again later.
        _quitting = false;
        if (!go)
            co_return;
    }
    // Stays set from here on: further quit requests return at once, and a close event is no longer
    // turned into hiding the window.
    _quitting = true;
    // The log is saved now rather than a second after its last change, which would be too late.
    if (AppPrefs::isLoaded()) {
        // Named: GCC 12 destroys temporaries of a co_await expression twice.
        const QJsonArray log = diagnostics::Diagnostics::instance().dump();
        co_await AppPrefs::instance().saveDiagLog(log);
    }
    // Kept separately because detach clears _chat. The guarded pointer also becomes null if the
    // service is destroyed meanwhile.
    QPointer<ChatService> chat = _chat;
    // Done before closing, so signals the service sends while it closes no longer reach this
    // object.
    detach();
    if (chat && !chat->isClosed())
        co_await chat->close();
    emit quitting();
    QCoreApplication::quit();
}

bool DesktopIntegration::eventFilter(QObject *watched, QEvent *event)
{
    // Hides instead of closing only while the tray icon is visible, since otherwise the user would
    // have no icon to bring the window back with. Before the preferences are loaded the window
    // closes normally.
    if (watched == _window && event->type() == QEvent::Close && !_quitting && _tray.isVisible()
        && AppPrefs::isLoaded() && AppPrefs::instance().trayOnClose()) {
        event->ignore();
        _window->hide();
        return true;
    }
#if defined(Q_OS_WIN)
    // Hidden to the tray the window loses its taskbar button; shown again, the count goes back on.
    if (watched == _window && event->type() == QEvent::Show)
        _launcher.refresh();
#endif
    return QObject::eventFilter(watched, event);
}

bool DesktopIntegration::_roomInFront(const QString &roomId) const
{
    // An open room counts as being read only when its window is visible and active; behind another
    // window its messages still notify.
    if (!_window || !_window->isVisible() || _window->isMinimized() || !_window->isActiveWindow())
        return false;
    // With no hook set, or no room open, this is false and the message notifies.
    return _openRoomId && _openRoomId() == roomId;
}

void DesktopIntegration::_onAlert(const ChatAlert &alert)
{
    // Friend requests notify from the friend list, which names who asked.
    if (alert.kind == service::AlertKind::message && !alert.room.isNull())
        _notifyMessage(alert.room);
}

// Uses the room's newest message for the sender. Own messages, the room in front, muted rooms and
// disabled message notifications return before the count goes up.
void DesktopIntegration::_notifyMessage(const ChatRoom &room)
{
    if (!_chat || room.messages().isEmpty())
        return;
    const service::ChatMessage &message = room.messages().constLast();
    if (message.senderId == _chat->userId() || _roomInFront(room.id()))
        return;
    if (!AppPrefs::isLoaded())
        return;
    const AppPrefs &prefs = AppPrefs::instance();
    if (!prefs.notifyMessage() || prefs.isMuted(room.id()))
        return;

    // Counts messages notified since the room was last read, not all unread ones; _onRoom removes
    // the entry.
    const int count = ++_counts[room.id()];
    const service::Person sender = room.sender(message);
    const QString name = nameOf(sender);
    const QString summary = room.isGroup() ? QStringLiteral("%1 · %2").arg(name, room.title()) : name;
    // With previews on, the first message shows its text and the third shows "메시지 3개 · " and the
    // newest text. With previews off, these become "새 메시지" and "메시지 3개".
    QString body = prefs.notifyPreview() ? previewLine(room.preview()) : QString();
    if (count > 1)
        body = body.isEmpty() ? QStringLiteral("메시지 %1개").arg(count)
                              : QStringLiteral("메시지 %1개 · %2").arg(count).arg(body);
    else if (body.isEmpty())
        body = QStringLiteral("새 메시지");
    _show(roomKey(room.id()), summary, body, sender.avatar);
}

void DesktopIntegration::_onRoom(const ChatRoom &room)
{
    if (!_chat)
        return;
    // Looked up again because this slot also serves roomRemoved, where the room passed in may no
    // longer belong to the service.
    const bool gone = _chat->room(room.id()).isNull();
    // Reading a room or losing it ends its notification and restarts its count; a change that
    // leaves messages unread keeps both.
    if (_counts.contains(room.id()) && (gone || room.unreadFor(_chat->userId()) == 0)) {
        _counts.remove(room.id());
        _withdraw(roomKey(room.id()));
    }
    _recount();
}

QSet<QString> DesktopIntegration::_receivedRequests() const
{
    QSet<QString> ids;
    if (_chat)
        for (const service::FriendEntry &entry : _chat->friends())
            if (entry.state == FriendState::received)
                ids.insert(entry.person.id);
    return ids;
}

// Compares the current requests with the remembered set. If a and b were known and b and c are
// present now, c is notified, b is left alone and a is withdrawn.
void DesktopIntegration::_onFriends()
{
    if (!_chat)
        return;
    const QSet<QString> received = _receivedRequests();
    const bool notify = AppPrefs::isLoaded() && AppPrefs::instance().notifyFriend();
    for (const service::FriendEntry &entry : _chat->friends()) {
        if (entry.state != FriendState::received || _requests.contains(entry.person.id) || !notify)
            continue;
        _show(friendKey(entry.person.id), QStringLiteral("친구 요청"),
              QStringLiteral("%1님이 친구 요청을 보냈습니다").arg(nameOf(entry.person)), entry.person.avatar);
    }
    // Accepted, declined or withdrawn requests leave no notification behind.
    for (const QString &userId : std::as_const(_requests))
        if (!received.contains(userId))
            _withdraw(friendKey(userId));
    // Stored even when friend notifications are off, so turning them on later does not announce
    // old requests.
    _requests = received;
}

QImage DesktopIntegration::_avatar(const QString &code) const
{
    return _avatars.draw ? _avatars.draw(code) : packagedAvatar(code);
}

// Shows at once unless the avatar is a photo and a fetch hook exists. Otherwise the text is held
// under its key, and whichever comes first, the photo or the timeout, releases it.
void DesktopIntegration::_show(const QString &key, const QString &summary, const QString &body, const QString &code)
{
    if (!_avatars.fetch || !service::isPhotoAvatar(code)) {
        _notifier.show(key, summary, body, _avatar(code));
        return;
    }
    // A photo not yet in memory is worth a short wait; the event loop runs on meanwhile, and
    // messages arriving during it only change the text that will show.
    const bool waiting = _held.contains(key);
    Held &held = _held[key];
    held.summary = summary;
    held.body = body;
    // The timer already running is kept, so a steady flow of messages cannot postpone the
    // notification. If the same sender writes at 0 and 600 ms, the second text shows at 1500 ms at
    // the latest.
    if (waiting && held.code == code)
        return;
    held.code = code;
    // A different avatar starts a new wait; callbacks carrying the older ticket are then ignored.
    held.ticket = ++_tickets;
    // Copied for the callbacks. The fetch may call back at once and erase the held entry, so the
    // reference must not be used after it.
    const quint64 ticket = held.ticket;
    QTimer::singleShot(avatarWaitMs, this, [this, key, ticket] { _release(key, ticket); });
    _avatars.fetch(code, this, [this, key, ticket] { _release(key, ticket); });
}

void DesktopIntegration::_release(const QString &key, quint64 ticket)
{
    auto it = _held.find(key);
    // The timer and the fetch both end here; the later one finds the entry gone or carrying
    // another ticket.
    if (it == _held.end() || it->ticket != ticket)
        return;
    // Copied before erasing, which destroys the entry the iterator points to.
    const Held held = *it;
    _held.erase(it);
    _notifier.show(key, held.summary, held.body, _avatar(held.code));
}

void DesktopIntegration::_withdraw(const QString &key)
{
    // Without this, a notification still waiting for its photo would appear after it was
    // withdrawn.
    _held.remove(key);
    _notifier.withdraw(key);
}

// Sums over all rooms afresh rather than adjusting the old total, so a missed or repeated signal
// cannot make it drift.
void DesktopIntegration::_recount()
{
    int total = 0;
    if (_chat)
        for (const ChatRoom &room : _chat->rooms())
            total += int(room.unreadFor(_chat->userId()));
    _unreadTotal = total;
    _tray.setCount(total);
    _launcher.setCount(total);
}

void DesktopIntegration::_onActivated(const QString &key)
{
    // Friend request notifications stop after this; they have no room to open.
    showWindow();
    if (!key.startsWith(QLatin1String("room:")))
        return;
    // Five is the length of the "room:" prefix that roomKey adds, so "room:42" gives "42".
    const QString roomId = key.mid(5);
    // Without a hook of its own, the home screen opens it as it would a room from a push message.
    if (_openRoom)
        _openRoom(roomId);
    else
        prefs::Push::instance().requestOpenRoom(roomId);
}

} // namespace quillo::desktop

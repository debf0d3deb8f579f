// The keyboard, the new-messages button and files dropped or pasted into a room, on the real home
// screen against a real quillo-server with signed-in users.
#include "ScreenActions.h"
#include "HomeFixture.h"

#include "diagnostics/Async.h"
#include "prefs/AppPrefs.h"
#include "ui/chat/ChatInput.h"
#include "ui/chat/ChatPage.h"
#include "ui/chat/ChatSearch.h"
#include "ui/chat/MessageBox.h"
#include "ui/chat/MessageModel.h"
#include "ui/chat/MessageView.h"
#include "ui/chat/NewMessagesButton.h"
#include "ui/chat/OpenRoom.h"
#include "ui/chat/PhotoViewPage.h"
#include "ui/home/PaintedList.h"
#include "ui/home/QuickSwitcher.h"
#include "ui/home/RoomSearch.h"
#include "ui/home/RoomListModel.h"
#include "ui/kit/ActionRow.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Toast.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/ShortcutsPage.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace quillo;
using namespace quillo::ui;
using quillo::test::Account;
using quillo::test::HomeWindow;
using quillo::test::runTask;
using service::ChatMessage;
using service::ChatRoom;

using quillo::test::toastText;

namespace {

// Upper limit in milliseconds for results that have to travel through the server. The QTRY macros
// return as soon as their condition holds, so the length costs time only when a test fails.
constexpr int kWait = 15000;

// Encodes a single-colour image in memory. The buffer writes straight into the returned array, and
// the format is a name Qt's image writers know, such as "PNG" or "JPG".
QByteArray picture(const char *format, int w = 64, int h = 48)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0x2F, 0x6B, 0xD8));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Returns the path it was given, so a call can stand directly inside an expression. The file is
// flushed and closed when the local QFile goes out of scope, and empty bytes leave an empty file
// behind.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
    return path;
}

// A key as the user types it: to the focused widget of the window, else to the window.
void press(QWidget &window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The focus is looked up at each press, so a key follows wherever the previous one moved it,
    // for example from the page into a search field. A focused widget of another window is passed
    // over.
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus && focus->window() == &window ? focus : &window, key, modifiers);
}

// Typed text beyond Latin-1 (QTest::keyClicks takes none): key events that carry the text.
void type(QWidget *widget, const QString &text)
{
    // Each UTF-16 unit becomes one press and one release; Hangul syllables and single consonants
    // each fit in one unit. sendEvent delivers at once, so the field holds the text when this
    // returns.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

void activate(QWidget &window)
{
    // QApplication::focusWidget() gives nothing useful until the window is active, and press()
    // depends on it. The result of the wait is not checked, so a window system that is slow to
    // activate does not fail the test here.
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    QTest::qWaitForWindowActive(&window, 2000);
}

// The chat screen on top of the home screen: the detail pane's when wide, else the window's.
ChatPage *openChat(HomeWindow &w)
{
    // While the navigator is still animating the answer is nullptr, even with a chat page on top.
    // Callers poll this, so they go on only once the transition has ended and the page is settled.
    Navigator *nav = w.home->wide() ? w.home->detail() : w.root;
    auto *page = qobject_cast<ChatPage *>(nav->top());
    return page && !nav->animating() ? page : nullptr;
}

// Shows the home window, makes it active and opens the room; its chat screen, or nullptr.
ChatPage *showRoom(HomeWindow &w, Account &account, const QString &roomId)
{
    if (!QTest::qWaitForWindowExposed(&w.window))
        return nullptr;
    activate(w.window);
    runTask(openRoom(w.home->roomList(), account.chat.get(), account.chat->room(roomId)));
    // The end of the openRoom task is not taken as proof that the screen is in place. If the page
    // never settles within five seconds, the last openChat call hands nullptr to the caller, which
    // checks it with QVERIFY.
    QTest::qWaitFor([&] { return openChat(w) != nullptr; }, 5000);
    return openChat(w);
}

// Null both when no overlay is up and when the topmost one holds something else, so it can be
// polled right after the shortcut is pressed.
QuickSwitcher *switcherOf(QWidget &window)
{
    Overlay *overlay = Overlay::topOf(&window);
    return overlay ? overlay->findChild<QuickSwitcher *>() : nullptr;
}

RoomSearch *roomSearchOf(QWidget &window)
{
    Overlay *overlay = Overlay::topOf(&window);
    return overlay ? overlay->findChild<RoomSearch *>() : nullptr;
}

// The rows of the search across rooms as they read: "# room" for a room's name, else the hit.
QStringList rowsOf(const RoomSearch &search)
{
    QStringList rows;
    for (int row = 0; row < search.model()->rowCount(); ++row) {
        // Headings and hits share one row numbering, so an index in the returned list is also the
        // row in the model. The checks on current() rely on that.
        const RoomSearchRow &shown = search.model()->rowAt(row);
        rows << (shown.heading ? QStringLiteral("# ") + shown.title : shown.line);
    }
    return rows;
}

// The messages of the room after the first `from`, as "t:name-or-body".
QStringList messagesAfter(const ChatRoom &room, qsizetype from)
{
    // The caller takes `from` as the message count before its action, so that index is the first
    // message the action added. When nothing has arrived yet the list is empty.
    QStringList shown;
    const QList<ChatMessage> &messages = room.messages();
    for (qsizetype i = from; i < messages.size(); ++i) {
        const ChatMessage &message = messages.at(i);
        // A file named notes.txt reads "file:notes.txt". A photo sent without text has an empty
        // body and reads "image:".
        shown << message.t + QLatin1Char(':')
                     + (message.isFile() ? message.extraText(QStringLiteral("name")) : message.body);
    }
    return shown;
}

} // namespace

// Drives the home screen with synthetic keys, drops and pastes, and checks both the widgets and
// the messages that reach the chat service. The accounts, the one-to-one room and the group are
// made once, while each test builds its own window. Messages and rooms stay on the server from one
// test to the next, and Qt Test runs the slots in the order they are declared. Tests therefore
// count from the room's size before they act, or search for words that no earlier test has sent to
// that room.
class KeysTest : public QObject {
    Q_OBJECT

    quillo::test::HomeServer _server;
    // Holds the preferences file and the message stores of the accounts that the two
    // stored-message tests create. The folder is deleted together with the test object.
    QTemporaryDir _dir;
    // Members are destroyed in reverse order of declaration, so the accounts go before the
    // temporary folder and the server they work with.
    std::unique_ptr<Account> _me, _garam, _daeun;
    // Both rooms are as _me sees them. Another account finds its own side by passing the same id
    // to its own chat service.
    ChatRoom _direct;
    ChatRoom _group;

private slots:
    void initTestCase()
    {
        applyTheme(*qApp);
        // Preferences are read from the temporary folder, so the tests neither depend on nor
        // change those of the user running them.
        runTask(prefs::AppPrefs::load(_dir.filePath(QStringLiteral("prefs.ini"))));
        QVERIFY2(_server.start(), _server.output().constData());
        _me = _server.signUp(QStringLiteral("narae01"), QStringLiteral("나래"));
        _garam = _server.signUp(QStringLiteral("garam02"), QStringLiteral("가람"));
        _daeun = _server.signUp(QStringLiteral("daeun03"), QStringLiteral("다은"));
        befriend(*_me, *_garam);
        befriend(*_me, *_daeun);
        _direct = runTask(_me->chat->openDirect(_garam->id()));
        _group = runTask(_me->chat->createGroup(QStringLiteral("주말 모임"), {_garam->id(), _daeun->id()}));
        // A one-to-one room reaches the other side with its first message.
        runTask(_me->chat->send(_direct, QStringLiteral("안녕")));
        runTask(_me->chat->send(_me->chat->room(_group.id()), QStringLiteral("모여라")));
        // Later tests send from _garam's side through room(id), so his service must know both
        // rooms before the first of them starts.
        QTRY_VERIFY_WITH_TIMEOUT(!_garam->chat->room(_direct.id()).isNull(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!_garam->chat->room(_group.id()).isNull(), kWait);
    }

    void cleanupTestCase()
    {
        for (Account *account : {_me.get(), _garam.get(), _daeun.get()}) {
            // Qt Test calls cleanupTestCase even when initTestCase failed, for example because the
            // server did not start. Accounts not yet signed up are still null then.
            if (account)
                runTask(account->chat->close());
        }
        runTask(prefs::AppPrefs::load(_dir.filePath(QStringLiteral("prefs.ini"))));
    }

    void init()
    {
        // The tap guard and the open room's id belong to no single window, so they would carry
        // over from the previous test. Qt Test calls init before every test function and before
        // every data row.
        resetTapGuard();
        OpenRoomId::instance().set(std::nullopt);
    }

    // Ctrl+K, initials, Enter: the room opens; a friend without a room gets the one-to-one
    // room; Esc closes the switcher with nothing opened.
    void switcherOpensRoomsAndFriends()
    {
        HomeWindow w(*_me);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        activate(w.window);

        press(w.window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(switcherOf(w.window));
        QuickSwitcher *switcher = switcherOf(w.window);
        // type() sends its events straight to the focused widget, so typing before the field has
        // the focus would put the text elsewhere.
        QTRY_VERIFY(switcher->field()->hasFocus());
        // Two initial consonants: 가 begins with ㄱ and 람 with ㄹ. 다은 would need ㄷㅇ, and the group 주말
        // 모임 begins with ㅈ.
        type(QApplication::focusWidget(), QStringLiteral("ㄱㄹ"));
        QCOMPARE(switcher->field()->text(), QStringLiteral("ㄱㄹ"));
        // The room with 가람 and 가람 the friend; not 다은, not the group.
        QCOMPARE(switcher->model()->rowCount(), 2);
        QStringList spoken;
        for (int row = 0; row < 2; ++row)
            spoken << switcher->model()->index(row, 0).data(Qt::AccessibleTextRole).toString();
        // The room and the friend carry the same name, so the spoken text is what tells the two
        // rows apart. It also fixes their order, the room before the friend.
        QCOMPARE(spoken, (QStringList{QStringLiteral("가람, 대화방"), QStringLiteral("가람, 친구")}));
        // Down moves to row 1 and Up back to row 0, so the Enter below opens the room's row and
        // not the friend's.
        press(w.window, Qt::Key_Down);
        press(w.window, Qt::Key_Up);
        QCOMPARE(switcher->current(), 0);
        press(w.window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(openChat(w), kWait);
        QCOMPARE(openChat(w)->room().id(), _direct.id());
        QVERIFY(!Overlay::topOf(&w.window));

        // Esc leaves everything as it was.
        resetTapGuard();
        press(w.window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(switcherOf(w.window));
        press(w.window, Qt::Key_Escape);
        QTRY_VERIFY(!Overlay::topOf(&w.window));
        QCOMPARE(openChat(w)->room().id(), _direct.id());

        // A friend: the one-to-one room with 다은 opens (made by the service on the way).
        resetTapGuard();
        press(w.window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(switcherOf(w.window));
        QTRY_VERIFY(switcherOf(w.window)->field()->hasFocus());
        // A whole syllable and an initial may be mixed: 다 matches itself and ㅇ the start of 은.
        // There is a single row because _me has no one-to-one room with 다은 yet, so an earlier test
        // must not create one.
        type(QApplication::focusWidget(), QStringLiteral("다ㅇ"));
        QCOMPARE(switcherOf(w.window)->model()->rowCount(), 1);
        // The keypad's Enter, a different key code from the Return pressed above; both have to
        // open the current row.
        press(w.window, Qt::Key_Enter);
        // The previous chat can still be on top while the new room is being made, so waiting for
        // just any chat page would end too early. The id has to change as well.
        QTRY_VERIFY_WITH_TIMEOUT(openChat(w) && openChat(w)->room().id() != _direct.id(), kWait);
        const ChatRoom opened = openChat(w)->room();
        QVERIFY(!opened.isGroup());
        QCOMPARE(opened.title(), QStringLiteral("다은"));
    }

    void altArrowsStepThroughTheRoomList_data()
    {
        // The width decides what wide() answers, and with it whether chats open in the detail pane
        // or on the window's own navigator. The search across rooms runs with the same two rows.
        QTest::addColumn<int>("width");
        QTest::newRow("wide: the detail pane") << 1200;
        QTest::newRow("narrow: one chat screen at a time") << 420;
    }

    void altArrowsStepThroughTheRoomList()
    {
        QFETCH(int, width);
        HomeWindow w(*_me, QSize(width, 760));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        activate(w.window);
        RoomListModel *rooms = w.home->roomModel();
        // The checks compare the open chat with rows 0 and 1 of the list, so both must exist
        // before the first key.
        QTRY_VERIFY_WITH_TIMEOUT(rooms->rowCount() >= 2, kWait);

        // Nothing open: ↓ starts at the top.
        press(w.window, Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(openChat(w) && openChat(w)->room().id() == rooms->roomAt(0).id(), kWait);
        resetTapGuard();
        press(w.window, Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(openChat(w) && openChat(w)->room().id() == rooms->roomAt(1).id(), kWait);
        resetTapGuard();
        press(w.window, Qt::Key_Up, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(openChat(w) && openChat(w)->room().id() == rooms->roomAt(0).id(), kWait);
        // At the top ↑ stays.
        resetTapGuard();
        press(w.window, Qt::Key_Up, Qt::AltModifier);
        // No change is expected, so there is no condition to wait for. The pause gives a wrong
        // move time to show before the room is compared.
        QTest::qWait(200);
        QCOMPARE(openChat(w)->room().id(), rooms->roomAt(0).id());
        // Depth 2 is the bottom page and one chat. Three rooms have been opened by now, so a chat
        // that was pushed instead of replaced would make the stack deeper.
        if (!w.home->wide())
            QCOMPARE(w.root->depth(), 2);
        else
            QCOMPARE(w.home->detail()->depth(), 2);
    }

    // Ctrl+F finds the loaded messages, newest first; Enter goes back in time, Shift+Enter
    // forward; the hit is outlined; Esc closes the bar.
    void searchFindsAndSteps()
    {
        const ChatRoom room = _garam->chat->room(_direct.id());
        for (const char *text : {"사과 하나", "바나나", "사과 둘", "포도", "빨간 사과"})
            runTask(_garam->chat->send(room, QString::fromUtf8(text)));
        // The five messages are sent one after another, each send finished before the next, so the
        // arrival of the last stands for all of them.
        QTRY_VERIFY_WITH_TIMEOUT(!_me->chat->room(_direct.id()).messages().isEmpty()
                                     && _me->chat->room(_direct.id()).messages().last().body == QStringLiteral("빨간 사과"),
                                 kWait);
        HomeWindow w(*_me);
        ChatPage *page = showRoom(w, *_me, _direct.id());
        QVERIFY(page);
        ChatSearchBar *bar = page->searchBar();
        QVERIFY(!bar->isOpen());

        press(w.window, Qt::Key_F, Qt::ControlModifier);
        // The bar opens while the key is being handled, so this is checked at once. The focus may
        // come later and is waited for.
        QVERIFY(bar->isOpen());
        QTRY_VERIFY(bar->field()->hasFocus());
        type(bar->field(), QStringLiteral("사과"));
        // Finds a message's id by its exact text, since the ids are not known when the test is
        // written. It returns the first match, so the texts looked up must be unique in the room,
        // and an empty string when there is none.
        const auto idOf = [&](const QString &body) {
            for (const ChatMessage &message : page->room().messages())
                if (message.body == body)
                    return message.id;
            return QString();
        };
        // Three of the five messages contain 사과. Counted from the newest, 빨간 사과 is 1, 사과 둘 is 2
        // and 사과 하나 is 3.
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("1/3"));
        QCOMPARE(bar->currentId(), idOf(QStringLiteral("빨간 사과")));
        QCOMPARE(page->list()->marked(), bar->currentId());
        press(w.window, Qt::Key_Return);
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("2/3"));
        QCOMPARE(bar->currentId(), idOf(QStringLiteral("사과 둘")));
        // "Next" means the next older hit, the same direction as Enter, so the number rises from 2
        // to 3.
        bar->nextButton()->click();
        QCOMPARE(bar->currentId(), idOf(QStringLiteral("사과 하나")));
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("3/3"));
        press(w.window, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("2/3"));
        bar->previousButton()->click();
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("1/3"));
        // The hit scrolled into view.
        const int row = page->model()->rowOf(bar->currentId());
        // Intersecting is enough: a hit that shows only partly at the edge of the view counts as
        // visible.
        QVERIFY(page->list()->viewport()->rect().intersects(page->list()->visualRect(page->model()->index(row))));

        // A new message that matches joins the hits; the place stays.
        runTask(_garam->chat->send(_garam->chat->room(_direct.id()), QStringLiteral("사과 셋")));
        // The new message is the newest hit and takes place 1. The current one keeps its id and
        // moves from 1 of 3 to 2 of 4.
        QTRY_COMPARE_WITH_TIMEOUT(bar->countLabel()->text(), QStringLiteral("2/4"), kWait);
        QCOMPARE(bar->currentId(), idOf(QStringLiteral("빨간 사과")));

        bar->field()->setText(QStringLiteral("수박"));
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("0/0"));
        QVERIFY(page->list()->marked().isEmpty());
        // Searching again brings back a hit to outline, so that the Esc below has something to
        // clear.
        bar->field()->setText(QStringLiteral("사과"));
        press(w.window, Qt::Key_Escape);
        QVERIFY(!bar->isOpen());
        QVERIFY(page->list()->marked().isEmpty());
        // The same page object is still on top: Esc closed the bar and did not leave the chat.
        QCOMPARE(openChat(w), page);
    }

    // Ctrl+F also finds the room's stored messages that are not loaded: they count after the
    // loaded hits, and stepping onto one loads the older messages down to it and shows it.
    void searchReachesStoredMessages()
    {
        std::unique_ptr<Account> reader = _server.signUp(QStringLiteral("harin04"), QStringLiteral("하린"));
        // The service from the sign-up is closed before one with its own message store takes its
        // place. The session is kept, so the account does not sign in again.
        runTask(reader->chat->close());
        service::ChatSettings settings = quillo::test::HomeServer::settingsFor(_server.baseUrl(), _server.serverKey());
        settings.historyFolder = _dir.filePath(QStringLiteral("history"));
        settings.historyKey = QByteArray(32, 'k');
        // The limit governs how many messages a start loads from the store. Messages that arrive
        // live go beyond it, which is why 100 are expected in the room below before the restart.
        settings.historyLimit = 30;
        reader->chat = std::make_unique<service::ChatService>(settings);
        runTask(reader->chat->start(reader->session));
        befriend(*_garam, *reader);
        // Listening before the room exists: it is announced once, maybe before createGroup returns.
        QSet<QString> added;
        // The service itself is the context object, so the connection ends when that service is
        // replaced for the restart.
        QObject::connect(reader->chat.get(), &service::ChatService::roomAdded, reader->chat.get(),
                         [&](const ChatRoom &room) { added.insert(room.id()); });
        const ChatRoom written = runTask(_garam->chat->createGroup(QStringLiteral("긴 이야기"), {reader->id()}));
        const auto announced = [&] { return added.contains(written.id()); };
        for (int i = 1; i <= 100; ++i) {
            // Only messages 3 and 95 contain 오래된. The newest 30 of 100 are 71 to 100, so after the
            // restart 95 is loaded and 3 is only in the store.
            const QString text = i == 3    ? QStringLiteral("오래된 사과 이야기")
                               : i == 95   ? QStringLiteral("오래된 포도 이야기")
                                           : QStringLiteral("잡담 %1").arg(i);
            runTask(_garam->chat->send(_garam->chat->room(written.id()), text));
            // The rest arrive live, every one of them: the room's first load brings a page only.
            if (i == 1)
                QTRY_VERIFY_WITH_TIMEOUT(announced(), kWait);
        }
        // The reader must have received all 100 before its service closes, otherwise the store
        // would lack some of the messages the second half searches.
        QTRY_VERIFY_WITH_TIMEOUT(announced() && reader->chat->room(written.id()).messages().size() == 100, kWait);
        runTask(reader->chat->markRead(reader->chat->room(written.id())));
        runTask(reader->chat->close());

        // Started again from the store: the newest 30 are loaded, the rest stay on disk.
        reader->chat = std::make_unique<service::ChatService>(settings);
        runTask(reader->chat->start(reader->session));
        const ChatRoom room = reader->chat->room(written.id());
        QCOMPARE(room.messages().size(), 30);
        // Looks in _garam's copy of the room, because the reader has just 30 messages loaded and
        // the old one is not among them.
        const auto idOf = [&](const QString &body) {
            for (const ChatMessage &message : _garam->chat->room(written.id()).messages())
                if (message.body == body)
                    return message.id;
            return QString();
        };
        // Declared after the reader, so the window is destroyed before the account whose rooms it
        // shows.
        HomeWindow w(*reader);
        ChatPage *page = showRoom(w, *reader, room.id());
        QVERIFY(page);
        ChatSearchBar *bar = page->searchBar();
        press(w.window, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(bar->field()->hasFocus());
        type(bar->field(), QStringLiteral("오래된"));
        // Both hits are counted as soon as the word is typed, although one is not loaded: message
        // 95 is number 1 and message 3 is number 2.
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("1/2"));
        QCOMPARE(bar->currentId(), idOf(QStringLiteral("오래된 포도 이야기")));

        const QString old = idOf(QStringLiteral("오래된 사과 이야기"));
        QVERIFY(!old.isEmpty());
        // Row -1 proves that the old message is not in the model yet. Without this the steps below
        // could pass without any older messages being loaded.
        QCOMPARE(page->model()->rowOf(old), -1);
        press(w.window, Qt::Key_Return);
        // The count and the current id move at once, while the row appears only when the older
        // messages have been loaded. That is why the model and the view are polled and these two
        // are not.
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("2/2"));
        QCOMPARE(bar->currentId(), old);
        QTRY_VERIFY_WITH_TIMEOUT(page->model()->rowOf(old) >= 0, kWait);
        QTRY_VERIFY(page->list()->viewport()->rect().intersects(
            page->list()->visualRect(page->model()->index(page->model()->rowOf(old)))));
        QCOMPARE(page->list()->marked(), old);
        // The old message is now both stored and loaded, and must still be one hit, not two.
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("2/2"));
        // Back to the newest hit, and round again: nothing is counted twice.
        press(w.window, Qt::Key_Return);
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("1/2"));
        QCOMPARE(bar->currentId(), idOf(QStringLiteral("오래된 포도 이야기")));
        // Hidden by the user, the old one is no hit any more.
        runTask(page->hideMessage(old));
        // With message 3 hidden, only message 95 is left, and it is still the current hit: 1 of 1.
        QTRY_COMPARE(bar->countLabel()->text(), QStringLiteral("1/1"));
        runTask(reader->chat->close());
    }

    // Ctrl+Shift+F searches the messages of every room, loaded or only stored: the hits grouped by
    // room, the rooms by their newest hit, a room left out once the user has left it; ↑/↓ and
    // Enter open the room at the hit, loading older messages down to it. The same from a chat
    // screen; Esc closes with nothing opened.
    void searchAcrossRooms_data() { altArrowsStepThroughTheRoomList_data(); }

    void searchAcrossRooms()
    {
        QFETCH(int, width);
        std::unique_ptr<Account> reader =
            _server.signUp(QStringLiteral("somi%1").arg(width), QStringLiteral("소미"));
        runTask(reader->chat->close());
        service::ChatSettings settings = quillo::test::HomeServer::settingsFor(_server.baseUrl(), _server.serverKey());
        // The test runs once per width against the same server and folder, so the account name and
        // the store folder both contain the width: somi1200 and somi420, history-all-1200 and
        // history-all-420.
        settings.historyFolder = _dir.filePath(QStringLiteral("history-all-%1").arg(width));
        settings.historyKey = QByteArray(32, 'k');
        settings.historyLimit = 30;
        reader->chat = std::make_unique<service::ChatService>(settings);
        runTask(reader->chat->start(reader->session));
        befriend(*_garam, *reader);
        QSet<QString> added;
        QObject::connect(reader->chat.get(), &service::ChatService::roomAdded, reader->chat.get(),
                         [&](const ChatRoom &room) { added.insert(room.id()); });
        // This room gets a message with 바다 too, and is left after the restart. Its hit must then
        // be missing from the results.
        const ChatRoom left = runTask(_garam->chat->createGroup(QStringLiteral("지난 모임"), {reader->id()}));
        runTask(_garam->chat->send(_garam->chat->room(left.id()), QStringLiteral("바다 말고 산")));
        const ChatRoom trip = runTask(_garam->chat->createGroup(QStringLiteral("여행 계획"), {reader->id()}));
        // The one-to-one room's hits come before and after the trip's newest one.
        const ChatRoom direct = runTask(_garam->chat->openDirect(reader->id()));
        for (int i = 1; i <= 40; ++i) {
            // The trip's hits are messages 2 and 35. Of 40 messages the newest 30 are 11 to 40, so
            // after the restart 35 is loaded and 2 has to come from the store.
            const QString text = i == 2    ? QStringLiteral("바다 사진 올려요")
                               : i == 35   ? QStringLiteral("바다 색이 좋다")
                                           : QStringLiteral("잡담 %1").arg(i);
            runTask(_garam->chat->send(_garam->chat->room(trip.id()), text));
            if (i == 1)
                QTRY_VERIFY_WITH_TIMEOUT(added.contains(trip.id()), kWait);
            if (i == 10)
                runTask(_garam->chat->send(direct, QStringLiteral("바다 얘기는 나중에")));
        }
        runTask(_garam->chat->send(direct, QStringLiteral("바다 보러 가자")));
        // Every room and message must have reached the reader before its service closes, since the
        // restarted one is searched through what was stored.
        QTRY_VERIFY_WITH_TIMEOUT(added.contains(direct.id()) && added.contains(left.id())
                                     && reader->chat->room(trip.id()).messages().size() == 40
                                     && reader->chat->room(direct.id()).messages().size() == 2,
                                 kWait);
        runTask(reader->chat->close());
        // Started again from the store: the newest 30 of the trip are loaded, the rest on disk.
        reader->chat = std::make_unique<service::ChatService>(settings);
        runTask(reader->chat->start(reader->session));
        QCOMPARE(reader->chat->room(trip.id()).messages().size(), 30);
        runTask(reader->chat->leaveRoom(reader->chat->room(left.id())));
        QVERIFY(reader->chat->room(left.id()).isNull());
        // Reads _garam's copy again, which also holds the trip message that the restarted reader
        // has not loaded.
        const auto idOf = [&](const ChatRoom &room, const QString &body) {
            for (const ChatMessage &message : _garam->chat->room(room.id()).messages())
                if (message.body == body)
                    return message.id;
            return QString();
        };
        const QString old = idOf(trip, QStringLiteral("바다 사진 올려요"));
        QVERIFY(!reader->chat->room(trip.id()).message(old));

        HomeWindow w(*reader, QSize(width, 760));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        activate(w.window);
        press(w.window, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(roomSearchOf(w.window));
        RoomSearch *search = roomSearchOf(w.window);
        QTRY_VERIFY(search->field()->hasFocus());
        // An empty field shows neither rows nor the "no results" note; the note is for words that
        // were searched and not found.
        QCOMPARE(search->model()->rowCount(), 0);
        QVERIFY(search->note()->isHidden());
        type(search->field(), QStringLiteral("수박"));
        // The results lag behind the typing. Once words() equals the typed text, the rows and the
        // note belong to that text, so the checks that follow need no wait of their own.
        QTRY_COMPARE(search->words(), QStringLiteral("수박"));
        QCOMPARE(search->model()->rowCount(), 0);
        QCOMPARE(search->note()->text(), QStringLiteral("검색 결과가 없습니다"));
        QVERIFY(search->note()->isVisible());

        search->field()->clear();
        QTRY_COMPARE(search->words(), QString());
        QCOMPARE(search->model()->rowCount(), 0);
        type(search->field(), QStringLiteral("바다"));
        QTRY_COMPARE(search->words(), QStringLiteral("바다"));
        QVERIFY(search->note()->isHidden());
        // In time order the hits are trip 2, direct, trip 35, direct. The one-to-one room holds
        // the newest, so it comes first with both of its hits, even though its older one was sent
        // before message 35 of the trip.
        QCOMPARE(rowsOf(*search), (QStringList{QStringLiteral("# 가람"), QStringLiteral("바다 보러 가자"),
                                               QStringLiteral("바다 얘기는 나중에"), QStringLiteral("# 여행 계획"),
                                               QStringLiteral("바다 색이 좋다"), QStringLiteral("바다 사진 올려요")}));
        // Row 1 is the first hit below its heading. Its spoken text must begin with the name 가람
        // and end with the message; what stands between them is left open.
        const QString spoken = search->model()->index(1, 0).data(Qt::AccessibleTextRole).toString();
        QVERIFY2(spoken.startsWith(QStringLiteral("가람, ")) && spoken.endsWith(QStringLiteral(", 바다 보러 가자")),
                 qPrintable(spoken));
        QCOMPARE(search->model()->index(3, 0).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("대화방 여행 계획"));

        // ↑/↓ step over the rooms' names and stop at the ends.
        QCOMPARE(search->current(), 1);
        // Rows 0 and 3 are headings, so Down goes 1, 2, 4, 5 and then stays at 5.
        press(w.window, Qt::Key_Down);
        QCOMPARE(search->current(), 2);
        press(w.window, Qt::Key_Down);
        QCOMPARE(search->current(), 4);
        press(w.window, Qt::Key_Down);
        press(w.window, Qt::Key_Down);
        QCOMPARE(search->current(), 5);
        // From row 5 three presses reach row 1 by way of 4 and 2. The fourth must not move on to
        // the heading in row 0.
        for (int i = 0; i < 4; ++i)
            press(w.window, Qt::Key_Up);
        QCOMPARE(search->current(), 1);
        // Three steps from row 1 end on row 5, the trip's stored message, so Enter has to open a
        // hit that is not loaded yet.
        for (int i = 0; i < 3; ++i)
            press(w.window, Qt::Key_Down);
        press(w.window, Qt::Key_Return);
        QTRY_VERIFY(!Overlay::topOf(&w.window));
        QTRY_VERIFY_WITH_TIMEOUT(openChat(w) && openChat(w)->room().id() == trip.id(), kWait);
        ChatPage *page = openChat(w);
        // The chat takes over the search: its own bar is open with the same words and stands on
        // the chosen hit, before the message itself is loaded.
        QVERIFY(page->searchBar()->isOpen());
        QCOMPARE(page->searchBar()->field()->text(), QStringLiteral("바다"));
        QCOMPARE(page->searchBar()->currentId(), old);
        QTRY_VERIFY_WITH_TIMEOUT(page->model()->rowOf(old) >= 0, kWait);
        QTRY_VERIFY(page->list()->viewport()->rect().intersects(
            page->list()->visualRect(page->model()->index(page->model()->rowOf(old)))));
        QCOMPARE(page->list()->marked(), old);

        // From the chat screen; Enter right after typing opens the newest hit.
        resetTapGuard();
        press(w.window, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(roomSearchOf(w.window));
        QTRY_VERIFY(roomSearchOf(w.window)->field()->hasFocus());
        type(roomSearchOf(w.window)->field(), QStringLiteral("바다"));
        // Unlike above, words() is not waited for, so Enter may come before the results for the
        // typed text. It must still open the newest hit, which is in the one-to-one room.
        press(w.window, Qt::Key_Enter);
        QTRY_VERIFY_WITH_TIMEOUT(openChat(w) && openChat(w)->room().id() == direct.id(), kWait);
        QTRY_COMPARE(openChat(w)->list()->marked(), idOf(direct, QStringLiteral("바다 보러 가자")));
        if (!w.home->wide())
            QCOMPARE(w.root->depth(), 2); // in place of the chat screen it was opened from

        // Esc closes it with nothing opened.
        resetTapGuard();
        press(w.window, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(roomSearchOf(w.window));
        press(w.window, Qt::Key_Escape);
        QTRY_VERIFY(!Overlay::topOf(&w.window));
        QCOMPARE(openChat(w)->room().id(), direct.id());
        runTask(reader->chat->close());
    }

    // Esc closes the topmost thing first: a sheet, then the search bar being typed in, then the
    // emoji panel, then the photo viewer; with nothing open it leaves the room as it is.
    void escapeClosesTopmostFirst()
    {
        runTask(_garam->chat->sendImage(_garam->chat->room(_group.id()), picture("JPG"), picture("JPG"), 64, 48));
        QTRY_VERIFY_WITH_TIMEOUT(!_me->chat->room(_group.id()).messages().isEmpty()
                                     && _me->chat->room(_group.id()).messages().last().isImage(),
                                 kWait);
        // The narrow width puts the chat and the photo viewer on the window's own navigator, which
        // the checks on w.root at the end rely on.
        HomeWindow w(*_me, QSize(420, 760));
        ChatPage *page = showRoom(w, *_me, _group.id());
        QVERIFY(page);

        // The layers are opened in the reverse of the order Esc should close them: the emoji
        // panel, then the search bar, then the members sheet.
        page->input()->toggleEmoji();
        QVERIFY(page->input()->panelOpen());
        press(w.window, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(page->searchBar()->isOpen());
        // Started without waiting for it to finish, because the test has to go on and press Esc
        // while the sheet is up.
        diagnostics::runDetached(page->showMembers());
        QTRY_VERIFY(Overlay::topOf(&w.window));

        // One Esc may close just one layer, so after each press the layers below it are checked to
        // be still open.
        press(w.window, Qt::Key_Escape);
        QTRY_VERIFY(!Overlay::topOf(&w.window));
        QVERIFY(page->searchBar()->isOpen());
        QVERIFY(page->input()->panelOpen());
        press(w.window, Qt::Key_Escape);
        QVERIFY(!page->searchBar()->isOpen());
        QVERIFY(page->input()->panelOpen());
        press(w.window, Qt::Key_Escape);
        QVERIFY(!page->input()->panelOpen());
        press(w.window, Qt::Key_Escape);
        QCOMPARE(openChat(w), page);

        resetTapGuard();
        // The wait at the start made sure that the room's last message is the image, so its id
        // names a photo.
        page->openPhoto(page->room().messages().last().id);
        QTRY_VERIFY(qobject_cast<PhotoViewPage *>(w.root->top()) && !w.root->animating());
        press(w.window, Qt::Key_Escape);
        QTRY_VERIFY(openChat(w) == page);
        QCOMPARE(w.root->depth(), 2);
    }

    // Scrolled up while others write: the button counts what came since; a click goes down and
    // hides it; scrolling down by hand hides it too.
    void newMessagesButtonCountsAndJumps()
    {
        const ChatRoom room = _garam->chat->room(_direct.id());
        for (int i = 0; i < 30; ++i)
            runTask(_garam->chat->send(room, QStringLiteral("긴 대화 %1").arg(i)));
        QTRY_VERIFY_WITH_TIMEOUT(_me->chat->room(_direct.id()).messages().last().body == QStringLiteral("긴 대화 29"), kWait);
        HomeWindow w(*_me);
        ChatPage *page = showRoom(w, *_me, _direct.id());
        QVERIFY(page);
        MessageView *list = page->list();
        NewMessagesButton *button = page->newMessagesButton();
        // The list must be taller than its view, which the thirty messages see to. Without a
        // scroll range, setting the bar to 0 would leave the list at the bottom and no message
        // would be counted.
        QTRY_VERIFY(list->verticalScrollBar()->maximum() > 0);
        list->toBottom();
        QVERIFY(button->isHidden());

        // Scrolling up alone does not bring up the button; it appears when messages arrive while
        // the list is away from the bottom.
        list->verticalScrollBar()->setValue(0);
        QVERIFY(!list->atBottom());
        QVERIFY(button->isHidden());
        for (int i = 0; i < 3; ++i)
            runTask(_garam->chat->send(_garam->chat->room(_direct.id()), QStringLiteral("새 소식 %1").arg(i)));
        QTRY_COMPARE_WITH_TIMEOUT(button->count(), 3, kWait);
        QVERIFY(button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("새 메시지 3개 ↓"));
        QVERIFY(button->accessibleName().startsWith(QStringLiteral("새 메시지 3개")));
        QVERIFY(!list->atBottom());
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(list->atBottom());
        QVERIFY(button->isHidden());

        // My own message does not count; scrolling down by hand hides the button.
        list->verticalScrollBar()->setValue(0);
        runTask(_garam->chat->send(_garam->chat->room(_direct.id()), QStringLiteral("하나 더")));
        // The count is 1 and not 4: going down by the click has cleared the three messages counted
        // before.
        QTRY_COMPARE_WITH_TIMEOUT(button->count(), 1, kWait);
        QCOMPARE(button->text(), QStringLiteral("새 메시지 1개 ↓"));
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QTRY_VERIFY(button->isHidden());
        QCOMPARE(button->count(), 0);
    }

    // A drop of mixed files: the bad ones are named with their reasons, the good ones sent in
    // order (the picture as a photo); a paste of copied files does the same; a pasted picture
    // keeps the emoticon rule.
    void dropsAndPastesOfMixedFiles()
    {
        QTemporaryDir files;
        const QString photo = writeFile(files.filePath(QStringLiteral("photo.png")), picture("PNG"));
        const QString notes = writeFile(files.filePath(QStringLiteral("notes.txt")), "quillo notes\n");
        const QString empty = writeFile(files.filePath(QStringLiteral("empty.txt")), {});
        const QString second = writeFile(files.filePath(QStringLiteral("second.md")), "# two\n");
        const QString folder = files.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(folder));
        const QString big = files.filePath(QStringLiteral("big.bin"));
        {
            // resize() gives the file its length without any content being written, one byte over
            // the limit. The block closes the file before it is dropped.
            QFile file(big);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(ChatInput::maxFileBytes + 1));
        }
        // The capitals check that the ending is compared without regard to case, as the refusal
        // names .exe. The two bytes keep the file from being refused as empty instead.
        const QString setup = writeFile(files.filePath(QStringLiteral("SETUP.EXE")), "MZ");

        HomeWindow w(*_me);
        ChatPage *page = showRoom(w, *_me, _direct.id());
        QVERIFY(page);
        ChatInput *input = page->input();

        const qsizetype before = page->room().messages().size();
        QMimeData dragged;
        // Good and bad files alternate, so a refused file must not stop those after it. Three of
        // the seven can be sent: the photo, the notes and second.md.
        dragged.setUrls({QUrl::fromLocalFile(photo), QUrl::fromLocalFile(folder), QUrl::fromLocalFile(notes),
                         QUrl::fromLocalFile(empty), QUrl::fromLocalFile(big), QUrl::fromLocalFile(setup),
                         QUrl::fromLocalFile(second)});
        // The events are sent to the page directly, without a real drag. They only point at the
        // mime data, so `dragged` has to outlive them.
        QDragEnterEvent enter(QPoint(20, 200), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(20, 200), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &drop);
        QVERIFY(drop.isAccepted());
        const QString refused = toastText(&w.window);
        // One line for each refused file, in the order dropped. The names are there because
        // several files were dropped; a single refused file is reported without its name further
        // down.
        QCOMPARE(refused.split(QLatin1Char('\n')),
                 (QStringList{QStringLiteral("folder: 폴더는 보낼 수 없습니다"),
                              QStringLiteral("empty.txt: 빈 파일은 보낼 수 없습니다"),
                              QStringLiteral("big.bin: 30MB 보다 큰 파일은 보낼 수 없습니다 (30.0MB)"),
                              QStringLiteral("SETUP.EXE: 설치·실행 파일(.exe)은 보낼 수 없습니다")}));
        // Waiting for "at least" and comparing the exact list afterwards means that a surplus
        // message fails with both lists shown, not with a timeout.
        QTRY_VERIFY_WITH_TIMEOUT(messagesAfter(_me->chat->room(_direct.id()), before).size() >= 3, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(input->uploads(), 0, kWait);
        QCOMPARE(messagesAfter(_me->chat->room(_direct.id()), before),
                 (QStringList{QStringLiteral("image:"), QStringLiteral("file:notes.txt"), QStringLiteral("file:second.md")}));
        // The photo went through the shrink step: a JPEG with a small picture beside it.
        const ChatMessage &image = _me->chat->room(_direct.id()).messages().at(before);
        QCOMPARE(image.extra.value(QStringLiteral("w")).toVariant().toInt(), 64);

        // Files copied in the file manager and pasted into the box.
        const qsizetype pasted = _me->chat->room(_direct.id()).messages().size();
        // On the heap because the clipboard takes ownership of it, unlike the drag's data, which
        // stays on the stack.
        auto *copied = new QMimeData;
        copied->setUrls({QUrl::fromLocalFile(notes), QUrl::fromLocalFile(photo)});
        // The clipboard also offers the path as text. The box has to prefer the files, so it must
        // be empty after the paste.
        copied->setText(notes);
        QApplication::clipboard()->setMimeData(copied);
        input->box()->setFocus();
        input->box()->paste();
        QVERIFY(input->box()->text().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(messagesAfter(_me->chat->room(_direct.id()), pasted).size() >= 2, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(input->uploads(), 0, kWait);
        // The order follows the clipboard, so here the notes come before the photo, the other way
        // round from the drop.
        QCOMPARE(messagesAfter(_me->chat->room(_direct.id()), pasted),
                 (QStringList{QStringLiteral("file:notes.txt"), QStringLiteral("image:")}));

        // One bad file alone: its message as it stands.
        dragged.setUrls({QUrl::fromLocalFile(folder)});
        QDragEnterEvent again(QPoint(20, 200), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &again);
        QDropEvent lone(QPointF(20, 200), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &lone);
        QVERIFY(lone.isAccepted());
        QCOMPARE(toastText(&w.window), QStringLiteral("폴더는 보낼 수 없습니다"));

        // A picture copied as image data is still an emoticon.
        const qsizetype emoticon = _me->chat->room(_direct.id()).messages().size();
        auto *image2 = new QMimeData;
        // Only image bytes are offered and no file URL. That is the difference from the copied
        // photo.png above, which arrived as an image.
        image2->setData(QStringLiteral("image/png"), picture("PNG"));
        QApplication::clipboard()->setMimeData(image2);
        input->box()->paste();
        QTRY_VERIFY_WITH_TIMEOUT(messagesAfter(_me->chat->room(_direct.id()), emoticon).size() >= 1, 60000);
        QCOMPARE(_me->chat->room(_direct.id()).messages().at(emoticon).t, QStringLiteral("emoticon"));
    }

    // Fifty files dropped at once all go, one after another in the order they came.
    void fiftyFilesAtOnce()
    {
        QTemporaryDir files;
        QList<QUrl> urls;
        QStringList expected;
        for (int i = 0; i < 50; ++i) {
            // Padded to two digits, so i = 7 gives part07.txt, and the names run from part00.txt
            // to part49.txt.
            const QString name = QStringLiteral("part%1.txt").arg(i, 2, 10, QLatin1Char('0'));
            // The content is the number itself, "0" for the first, so none of the files is empty
            // and refused for that.
            urls << QUrl::fromLocalFile(writeFile(files.filePath(name), QByteArray::number(i)));
            expected << QStringLiteral("file:") + name;
        }
        HomeWindow w(*_me);
        ChatPage *page = showRoom(w, *_me, _group.id());
        QVERIFY(page);
        const qsizetype before = page->room().messages().size();
        QMimeData dragged;
        dragged.setUrls(urls);
        QDragEnterEvent enter(QPoint(20, 200), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &enter);
        QDropEvent drop(QPointF(20, 200), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &drop);
        // Each file shows its own progress line while it goes.
        QTRY_VERIFY(page->input()->uploadLine()->isVisible());
        // The check stops at "part" because which of the fifty is being sent at this moment
        // depends on timing.
        QVERIFY(page->input()->uploadLine()->label().startsWith(QStringLiteral("파일 보내는 중… part")));
        QTRY_VERIFY_WITH_TIMEOUT(messagesAfter(_me->chat->room(_group.id()), before).size() >= 50, 120000);
        QTRY_COMPARE_WITH_TIMEOUT(page->input()->uploads(), 0, kWait);
        // The whole list is compared, so a lost, doubled or overtaken file fails the test.
        QCOMPARE(messagesAfter(_me->chat->room(_group.id()), before), expected);
        QVERIFY(!page->input()->uploadLine()->isVisible());
    }

    // The settings list the shortcuts on a page of their own.
    void shortcutsPage()
    {
        QStringList keys;
        for (const Shortcut &shortcut : shortcuts())
            keys << shortcut.keys;
        // Each of these must be listed, but further shortcuts on the page do not break the test.
        // The text goes through UTF-8 because of the arrows.
        for (const char *wanted :
             {"Enter", "Shift+Enter", "Ctrl+Q", "Ctrl+K", "Ctrl+Shift+F", "Alt+↑", "Alt+↓", "Ctrl+F", "Esc"})
            QVERIFY2(keys.contains(QString::fromUtf8(wanted)), wanted);
        HomeWindow w(*_me);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.home->select(HomePage::settingsTab);
        auto *view = qobject_cast<SettingsView *>(w.home->tabContent(HomePage::settingsTab));
        QVERIFY(view && view->entry(QStringLiteral("단축키")));
        view->entry(QStringLiteral("단축키"))->click();
        Navigator *nav = w.home->wide() ? w.home->detail() : w.root;
        QTRY_VERIFY(qobject_cast<ShortcutsPage *>(nav->top()));
        auto *page = qobject_cast<ShortcutsPage *>(nav->top());
        // The row is found by its object name, which equals its label. The accessible name adds
        // the keys to that label, so a screen reader speaks both.
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("빠른 이동 (대화방·친구 찾기)")));
        QCOMPARE(page->findChild<QWidget *>(QStringLiteral("빠른 이동 (대화방·친구 찾기)"))->accessibleName(),
                 QStringLiteral("빠른 이동 (대화방·친구 찾기) Ctrl+K"));
    }

private:
    // The order matters: one side asks, the other loads its friends to receive the request and
    // accepts it, then the first loads again so that its own view shows the friendship too.
    void befriend(Account &one, Account &other)
    {
        runTask(one.chat->addFriend(other.kelId));
        runTask(other.chat->loadFriends());
        runTask(other.chat->acceptFriend(one.id()));
        runTask(one.chat->loadFriends());
        // QVERIFY returns from this helper only. A failure marks the running test as failed, but
        // the caller goes on with its next line.
        QVERIFY(one.chat->friendState(other.id()) == service::FriendState::friend_);
    }
};

QTEST_MAIN(KeysTest)
#include "KeysTest.moc"

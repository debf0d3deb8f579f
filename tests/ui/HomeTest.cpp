// The home screen driven like a person would, against a real quillo-server with signed-in users.
#include "ScreenActions.h"
#include "HomeFixture.h"
#include "KitFixture.h"

#include "prefs/AppPrefs.h"
#include "prefs/SoundPlayer.h"
#include "ui/chat/ChatPage.h"
#include "ui/chat/OpenRoom.h"
#include "ui/home/FriendDelegate.h"
#include "ui/home/FriendListModel.h"
#include "ui/home/GroupCreatePage.h"
#include "ui/home/PaintedList.h"
#include "ui/home/PersonListModel.h"
#include "ui/home/RoomListModel.h"
#include "ui/kit/DetailPane.h"
#include "ui/kit/Overlay.h"
#include "ui/profile/FriendProfilePage.h"
#include "ui/kit/NavigationBar.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/TitleBar.h"
#include "ui/kit/Toast.h"
#include "ui/kit/Views.h"

#include <QAccessible>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace quillo;
using namespace quillo::ui;
using quillo::test::Account;
using quillo::test::HomeWindow;
using quillo::test::runTask;
using service::ChatRoom;

using quillo::test::toastText;

namespace {

// Milliseconds allowed for results that travel through the server. The waits end as soon as their
// condition holds, so the long limit costs time only on a failure.
constexpr int kWait = 15000;

// Clicks a painted row (or a point inside it) of a list.
void tapRow(PaintedList *list, int row, std::optional<QPoint> at = std::nullopt)
{
    // The optional point is in viewport coordinates, the same ones visualRect() uses.
    const QModelIndex index = list->model()->index(row, 0);
    // Scrolling has to come before visualRect(): the rectangle shifts with the scroll position,
    // and a row out of view would be clicked outside the viewport.
    list->scrollTo(index);
    const QPoint point = at.value_or(list->visualRect(index).center());
    // An item view takes its mouse events through the viewport, so the click is sent there and not
    // to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
}

// Returns null when nothing opens within 5 s. Whatever overlay is on top counts, so one that is
// still closing would be returned at once; wait for it to go before opening the next.
Overlay *waitOverlay(QWidget *context)
{
    Overlay *found = nullptr;
    if (!QTest::qWaitFor([&] { return (found = Overlay::topOf(context)) != nullptr; }, 5000))
        return nullptr;
    // Let the opening animation finish so that the content has its place.
    QTest::qWait(250);
    return found;
}

// Needs the exact text and returns the first match among all descendants, hidden ones included, or
// null when there is none.
QPushButton *buttonIn(QWidget *parent, const QString &text)
{
    for (QPushButton *button : parent->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The visible labels of the window that would draw a text's markup instead of its characters.
QStringList markupDrawn(QWidget *anywhere)
{
    QStringList drawn;
    // Starts from the whole window, so one call covers the pages and overlays in it, whichever
    // widget was passed.
    for (QLabel *label : anywhere->window()->findChildren<QLabel *>()) {
        if (!label->isVisible() || !label->text().contains(QLatin1Char('<')))
            continue;
        const Qt::TextFormat format = label->textFormat();
        // A label on AutoText decides by its content, so it is judged by Qt's own test. One set to
        // plain text may hold "<b>" and is not listed.
        if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(label->text())))
            drawn << label->text();
    }
    return drawn;
}

} // namespace

// All tests share one server and three accounts and run in the order written here, so friendships,
// rooms and unread counts carry over. The friend request test comes before the first
// ensureFriends() because it needs A and B to be strangers. A new test that befriends them or
// writes in their room must be placed with this in mind.
class HomeTest : public QObject {
    Q_OBJECT

    quillo::test::HomeServer _server;
    // Holds the preferences file, so the run leaves the settings of the person running it alone;
    // the folder goes with the object.
    QTemporaryDir _prefsDir;
    // Declared after the server and therefore destroyed before it, so the services go while the
    // server object still exists.
    std::unique_ptr<Account> _a, _b, _c;

private slots:
    void initTestCase()
    {
        runTask(prefs::AppPrefs::load(_prefsDir.filePath(QStringLiteral("prefs.ini"))));
        // On failure the server's own output becomes the message. Qt Test then skips the tests but
        // still runs cleanupTestCase().
        QVERIFY2(_server.start(), _server.output().constData());
        _a = _server.signUp(QStringLiteral("minji01"), QStringLiteral("민지"));
        _b = _server.signUp(QStringLiteral("junho02"), QStringLiteral("준호"));
        _c = _server.signUp(QStringLiteral("seoyeon03"), QStringLiteral("서연"));
    }

    void cleanupTestCase()
    {
        for (Account *account : {_a.get(), _b.get(), _c.get()}) {
            // An account is null when the setup stopped before its sign-up.
            if (account)
                runTask(account->chat->close());
        }
        // A fresh instance lets the sound player go while the application still exists; Qt's
        // sample cache is gone by the time static objects are destroyed.
        runTask(prefs::AppPrefs::load(_prefsDir.filePath(QStringLiteral("prefs.ini"))));
    }

    // Runs before each test and before each row of a data-driven one. Both values are shared by
    // the whole process, so what the previous row left behind would otherwise reach the next.
    void init()
    {
        resetTapGuard();
        OpenRoomId::instance().set(std::nullopt);
    }

    void layoutFollowsTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        // 900 is the first wide width and 899 the last narrow one; the two rows pin the border
        // from both sides.
        QTest::newRow("1200") << 1200 << true;
        QTest::newRow("900") << 900 << true;
        QTest::newRow("899") << 899 << false;
        QTest::newRow("420") << 420 << false;
    }

    void layoutFollowsTheWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, wide);
        HomeWindow w(*_a, QSize(width, 700));
        // The layout settles in the event loop after the window is shown, so this waits; the
        // checks after it rely on that and compare at once.
        QTRY_COMPARE(w.home->wide(), wide);
        QCOMPARE(w.home->rail()->isVisible(), wide);
        QCOMPARE(w.home->bottomBar()->isVisible(), !wide);
        QCOMPARE(w.home->detail()->isVisible(), wide);
        // Asked from a widget inside the list column, the lookup finds a detail pane only in the
        // wide layout.
        QCOMPARE(DetailPane::maybeOf(w.home->roomList()) != nullptr, wide);
        if (wide)
            QCOMPARE(w.home->listPage()->width(), HomePage::listWidth);
        // Rooms first, with the "Quillo" title and the new chat button.
        QCOMPARE(w.home->tab(), int(HomePage::roomsTab));
        QCOMPARE(w.home->listPage()->titleBar()->title(), QStringLiteral("Quillo"));
        QCOMPARE(w.home->actionButton()->accessibleName(), QStringLiteral("새 대화"));

        // Tabs keep their content; the action button belongs to the two lists only.
        QWidget *rooms = w.home->tabContent(HomePage::roomsTab);
        // Only one of the two bars is visible at a given width, so the clicks go to that one.
        NavigationBar *bar = wide ? w.home->rail() : w.home->bottomBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->destinationRect(HomePage::friendsTab).center());
        QCOMPARE(w.home->listPage()->titleBar()->title(), QStringLiteral("친구"));
        QCOMPARE(w.home->actionButton()->toolTip(), QStringLiteral("친구 추가"));
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->destinationRect(HomePage::settingsTab).center());
        QCOMPARE(w.home->listPage()->titleBar()->title(), QStringLiteral("설정"));
        QVERIFY(!w.home->actionButton()->isVisible());
        w.home->select(HomePage::roomsTab);
        QCOMPARE(w.home->tabContent(HomePage::roomsTab), rooms);
    }

    // A adds B by user ID, B sees the request with a badge and accepts; both lists follow.
    void friendRequestByUserIdAndAccept()
    {
        // A and B have no tie yet. The counts of 1 in the section titles below hold only as long
        // as this is the first test to connect them.
        HomeWindow a(*_a);
        HomeWindow b(*_b, QSize(420, 600));
        a.home->select(HomePage::friendsTab);
        b.home->select(HomePage::friendsTab);
        QTRY_VERIFY(a.home->friendList()->isVisible());

        QTest::mouseClick(a.home->actionButton(), Qt::LeftButton);
        Overlay *dialog = waitOverlay(a.home->listPage());
        QVERIFY(dialog);
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("friendId"));
        QVERIFY(field);
        QCOMPARE(field->accessibleName(), QStringLiteral("친구의 사용자ID"));
        // The blanks and capitals are deliberate: the request must still reach "junho02", so the
        // input is trimmed and its case does not matter.
        QTest::keyClicks(field, QStringLiteral("  JUNHO02 "));
        // Return sends the form here; the second half of the test uses the button instead.
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(toastText(a.home), QStringLiteral("준호 님에게 친구 요청을 보냈습니다"), kWait);

        FriendListModel *aFriends = a.home->friendModel();
        QTRY_VERIFY_WITH_TIMEOUT(aFriends->rowOf(FriendListModel::Kind::sent, _b->id()) >= 0, kWait);
        const int sentRow = aFriends->rowOf(FriendListModel::Kind::sent, _b->id());
        // A section's title row stands directly above its first entry, so with a single request
        // the row before it is the title with the count.
        QCOMPARE(aFriends->rowAt(sentRow - 1).text, QStringLiteral("보낸 요청 1"));
        QCOMPARE(aFriends->data(aFriends->index(sentRow), FriendListModel::StatusRole).toString(),
                 QStringLiteral("ID: junho02 · 수락 기다리는 중"));

        // B: the request and the friends badge.
        FriendListModel *bFriends = b.home->friendModel();
        // Nothing here asks B to reload: the request has to arrive through B's running service.
        QTRY_COMPARE_WITH_TIMEOUT(bFriends->receivedCount(), 1, kWait);
        QTRY_COMPARE(b.home->bottomBar()->destinations().at(HomePage::friendsTab).badge, 1);
        const int received = bFriends->rowOf(FriendListModel::Kind::received, _a->id());
        QCOMPARE(bFriends->rowAt(received - 1).text, QStringLiteral("받은 친구 요청 1"));
        QVERIFY(bFriends->data(bFriends->index(received), Qt::AccessibleTextRole).toString().contains(QStringLiteral("민지")));

        // "수락" inside the painted row.
        resetTapGuard();
        PaintedList *list = b.home->friendList();
        const QModelIndex index = bFriends->index(received);
        list->scrollTo(index);
        // The cast relies on the list using a FriendDelegate; it is not checked at run time.
        auto *delegate = static_cast<FriendDelegate *>(list->itemDelegate());
        // The delegate is asked for the button's place with the row's current rectangle, so the
        // click follows the layout instead of fixed numbers.
        const QRect accept = delegate->buttonRect(index, list->visualRect(index), FriendDelegate::Hit::accept);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, accept.center());
        QTRY_COMPARE_WITH_TIMEOUT(toastText(b.home), QStringLiteral("민지 님과 친구가 되었습니다"), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(bFriends->rowOf(FriendListModel::Kind::friend_, _a->id()) >= 0, kWait);
        QCOMPARE(bFriends->receivedCount(), 0);
        QTRY_COMPARE(b.home->bottomBar()->destinations().at(HomePage::friendsTab).badge, 0);
        QCOMPARE(bFriends->rowAt(bFriends->rowOf(FriendListModel::Kind::friend_, _a->id()) - 1).text,
                 QStringLiteral("친구 1"));
        QTRY_VERIFY_WITH_TIMEOUT(aFriends->rowOf(FriendListModel::Kind::friend_, _b->id()) >= 0, kWait);
        // The person has moved from one section to the other and must not be listed in both.
        QCOMPARE(aFriends->rowOf(FriendListModel::Kind::sent, _b->id()), -1);

        // Adding oneself or nobody says why.
        resetTapGuard();
        a.home->addFriend();
        dialog = waitOverlay(a.home->listPage());
        field = dialog->findChild<QLineEdit *>(QStringLiteral("friendId"));
        QTest::keyClicks(field, QStringLiteral("nobody_here"));
        QTest::mouseClick(buttonIn(dialog, QStringLiteral("요청 보내기")), Qt::LeftButton);
        // The toast about 준호 may still be showing, so an earlier message must not pass for the
        // answer. The wording of the new one is left open.
        QTRY_VERIFY_WITH_TIMEOUT(!toastText(a.home).isEmpty() && !toastText(a.home).contains(QStringLiteral("준호")), kWait);
    }

    // B's room list shows A's message with its preview and unread badge, and follows the read.
    void roomListShowsNewMessagesAndReads()
    {
        ensureFriends(*_a, *_b);
        // The window exists before the message is sent, so the row has to come from a live update
        // and not from the first load.
        HomeWindow b(*_b);
        const ChatRoom room = runTask(_a->chat->openDirect(_b->id()));
        runTask(_a->chat->send(room, QStringLiteral("내일  \n  시간 돼?")));

        RoomListModel *rooms = b.home->roomModel();
        // The room can be listed before its message arrives, so row and count are awaited
        // together. The count of 1 relies on no earlier test having written to B in this room.
        QTRY_VERIFY_WITH_TIMEOUT(rooms->rowOf(room.id()) >= 0
                                     && rooms->data(rooms->index(rooms->rowOf(room.id())), RoomListModel::UnreadRole).toLongLong() == 1,
                                 kWait);
        const QModelIndex index = rooms->index(rooms->rowOf(room.id()));
        QCOMPARE(index.data(RoomListModel::PreviewRole).toString(), QStringLiteral("내일 시간 돼?"));
        QCOMPARE(rooms->rowOf(room.id()), 0);
        QVERIFY(!index.data(RoomListModel::WhenRole).toString().isEmpty());
        // The default window is 1200 wide, so the badge sits on the rail and not on the bottom
        // bar.
        QTRY_COMPARE(b.home->rail()->destinations().at(HomePage::roomsTab).badge, 1);

        // Screen readers get the row's text from the list's accessible children.
        const QString spoken = index.data(Qt::AccessibleTextRole).toString();
        QVERIFY2(spoken.contains(QStringLiteral("내일 시간 돼?")) && spoken.contains(QStringLiteral("안 읽은 메시지 1개")),
                 qPrintable(spoken));
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(b.home->roomList());
        QVERIFY(list && list->childCount() > 0);
        bool found = false;
        // Searched by text, because the position of a row among the accessible children is not
        // fixed here.
        for (int i = 0; i < list->childCount() && !found; ++i)
            found = list->child(i) && list->child(i)->text(QAccessible::Name) == spoken;
        QVERIFY(found);

        // Two more: the badge counts them all; the read clears it.
        runTask(_a->chat->send(room, QStringLiteral("저녁에")));
        runTask(_a->chat->send(room, QStringLiteral("영화 보자")));
        // The badge counts messages, not rooms: 1 from before and 2 new ones in the same room make
        // 3.
        QTRY_COMPARE_WITH_TIMEOUT(b.home->rail()->destinations().at(HomePage::roomsTab).badge, 3, kWait);
        // The read goes through the service and not the window, so the list must follow a change
        // it did not cause.
        runTask(_b->chat->markRead(_b->chat->room(room.id())));
        QTRY_COMPARE_WITH_TIMEOUT(b.home->rail()->destinations().at(HomePage::roomsTab).badge, 0, kWait);
        // The row is looked up again because an index taken earlier does not follow rows that
        // move.
        QCOMPARE(rooms->index(rooms->rowOf(room.id())).data(RoomListModel::UnreadRole).toLongLong(), 0);
    }

    // "단체방 만들기": the action waits for a title and a friend, then the group opens in its place.
    void groupCreation()
    {
        ensureFriends(*_a, *_b);
        // A second friend makes the list longer than one row, so the test has to pick the right
        // person and leave the other out.
        ensureFriends(*_a, *_c);
        HomeWindow a(*_a);
        HomeWindow b(*_b, QSize(420, 600));
        QTRY_VERIFY(a.home->actionButton()->isVisible());

        // No friends yet would have said so; here the sheet leads to the group screen.
        QTest::mouseClick(a.home->actionButton(), Qt::LeftButton);
        Overlay *sheet = waitOverlay(a.home->listPage());
        QVERIFY(sheet);
        QTest::mouseClick(buttonIn(sheet, QStringLiteral("단체방 만들기")), Qt::LeftButton);
        // The wide window opens the screen in the detail pane. The cast gives null until the page
        // on top is of this type, which is what the wait needs.
        QTRY_VERIFY(qobject_cast<GroupCreatePage *>(a.home->detail()->top()));
        auto *page = qobject_cast<GroupCreatePage *>(a.home->detail()->top());
        QCOMPARE(page->titleBar()->title(), QStringLiteral("단체방 만들기"));
        QVERIFY(!page->createAction()->isEnabled());
        QCOMPARE(page->countLine()->text(), QStringLiteral("초대할 친구 0명"));

        QTest::keyClicks(page->titleField(), QStringLiteral("   "));
        QVERIFY(!page->createAction()->isEnabled());
        page->titleField()->clear();
        // Typed as committed input-method text (QTest types ASCII only).
        QInputMethodEvent typed;
        // A commit string is how an input method hands over finished text, so the field takes this
        // path as it would with a Korean keyboard.
        typed.setCommitString(QStringLiteral("주말 등산 모임"));
        QCoreApplication::sendEvent(page->titleField(), &typed);
        QCOMPARE(page->titleField()->text(), QStringLiteral("주말 등산 모임"));
        // A title alone is not enough; the action also needs a friend.
        QVERIFY(!page->createAction()->isEnabled());
        auto *model = static_cast<PersonListModel *>(page->friendList()->model());
        int bRow = -1;
        // The order of the friends is not assumed, so B's row is found by its ID. It stays -1 when
        // B is missing.
        for (int i = 0; i < model->rowCount(); ++i)
            bRow = model->personAt(i).id == _b->id() ? i : bRow;
        QVERIFY(bRow >= 0);
        tapRow(page->friendList(), bRow);
        QCOMPARE(page->countLine()->text(), QStringLiteral("초대할 친구 1명"));
        QVERIFY(page->createAction()->isEnabled());
        // The choice has to be spoken as well as painted.
        QVERIFY(model->index(bRow).data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("선택됨")));
        // The title is capped at 30 characters.
        QCOMPARE(page->titleField()->maxLength(), 30);

        // Turns null when the page is deleted, which is how the test sees that the screen has left
        // after creating the group.
        QPointer<GroupCreatePage> alive(page);
        QTest::mouseClick(page->createAction(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), kWait);
        ChatRoom group;
        // Each try walks through A's rooms and stores the match in the variable outside, which the
        // checks below go on using. The title must stay unique in this run.
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (const ChatRoom &room : _a->chat->rooms())
                if (room.isGroup() && room.title() == QStringLiteral("주말 등산 모임"))
                    group = room;
            return !group.isNull();
        }(), kWait);
        // The member sees it in the list: the title, and the member count apart from it.
        RoomListModel *bRooms = b.home->roomModel();
        QTRY_VERIFY_WITH_TIMEOUT(bRooms->rowOf(group.id()) >= 0, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(bRooms->index(bRooms->rowOf(group.id())).data(RoomListModel::TitleRole).toString(),
                                  QStringLiteral("주말 등산 모임"), kWait);
        // The creator and the one invited friend make 2; C was not chosen.
        QTRY_COMPARE_WITH_TIMEOUT(bRooms->index(bRooms->rowOf(group.id())).data(RoomListModel::CountRole).toString(),
                                  QStringLiteral("2"), kWait);
        // A group without messages yet is listed by when it came: no room above it has an older
        // last message.
        const ChatRoom made = bRooms->roomAt(bRooms->rowOf(group.id()));
        for (int row = 0; row < bRooms->rowOf(group.id()); ++row)
            QVERIFY(bRooms->roomAt(row).activeAt() >= made.activeAt());
    }

    void newChatWithoutFriendsSaysSo()
    {
        // The shared accounts have friends by now, so this case needs a new user.
        auto lonely = _server.signUp(QStringLiteral("lonely04"), QStringLiteral("혼자"));
        {
            // The window lives in an inner block because its page works on the account's service:
            // it has to be gone before the service is closed and destroyed.
            HomeWindow w(*lonely);
            // With no rooms the list itself may be hidden, so the visible tab content counts as
            // ready too.
            QTRY_VERIFY(w.home->roomList()->isVisible() || w.home->tabContent(HomePage::roomsTab)->isVisible());
            w.home->newChat();
            Overlay *sheet = waitOverlay(w.home->listPage());
            QTest::mouseClick(buttonIn(sheet, QStringLiteral("1:1 대화")), Qt::LeftButton);
            QTRY_COMPARE(toastText(w.home), QStringLiteral("먼저 친구 탭에서 친구를 추가하세요"));
        }
        runTask(lonely->chat->close());
    }

    // Which alerts reach the sound, and which stay silent.
    void alertRouting_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("openHere");
        QTest::addColumn<bool>("foreground");
        QTest::addColumn<bool>("messagesOn");
        QTest::addColumn<bool>("sounds");
        QTest::newRow("message, other room") << "message" << false << true << true << true;
        QTest::newRow("message, open room in the foreground") << "message" << true << true << true << false;
        // An open room keeps quiet only together with the foreground; either one alone still lets
        // the sound through.
        QTest::newRow("message, open room in the background") << "message" << true << false << true << true;
        QTest::newRow("own message") << "own" << false << true << true << false;
        QTest::newRow("message, alerts off") << "message" << false << true << false << false;
        QTest::newRow("friend request") << "request" << false << true << true << true;
        // Messages and friend requests have separate switches, so turning the first off must not
        // silence the second.
        QTest::newRow("friend request, message alerts off") << "request" << false << true << false << true;
    }

    void alertRouting()
    {
        QFETCH(QString, event);
        QFETCH(bool, openHere);
        QFETCH(bool, foreground);
        QFETCH(bool, messagesOn);
        QFETCH(bool, sounds);
        ensureFriends(*_a, *_b);
        prefs::AppPrefs &prefs = prefs::AppPrefs::instance();
        // All three switches are set in every row, because the preferences are shared and an
        // earlier row may have turned one off.
        runTask(prefs.setBool(QStringLiteral("notify_message"), messagesOn));
        runTask(prefs.setBool(QStringLiteral("notify_friend"), true));
        runTask(prefs.setBool(QStringLiteral("sound"), true));

        HomeWindow b(*_b);
        // Replaces the question of whether the application is in front, which a test run cannot
        // control reliably.
        b.home->setForegroundCheck([foreground] { return foreground; });
        const ChatRoom room = runTask(_a->chat->openDirect(_b->id()));
        // A's call returns once A knows the room. B may learn of it later, and the lines below
        // read it from B's service.
        QTRY_VERIFY_WITH_TIMEOUT(!_b->chat->room(room.id()).isNull(), kWait);
        if (openHere)
            OpenRoomId::instance().set(room.id());
        // Both spies start after the room exists, so nothing from the preparation is counted.
        QSignalSpy played(&prefs.soundPlayer(), &prefs::SoundPlayer::requested);
        QSignalSpy alerts(_b->chat.get(), &service::ChatService::alerts);
        // Each row's alert stands alone, outside the previous row's burst of one sound.
        QTest::qWait(prefs::AppPrefs::alertBurstMs + 100);

        // Silent rows have no sound to wait for, so the arrival of the message is recognised by
        // this number going up.
        const qint64 before = _b->chat->room(room.id()).lastSeq();
        if (event == QLatin1String("request")) {
            // Two rows of the table sign up a stranger on the same server, so the ID needs a part
            // that differs. The last eight digits of the clock do this: 1700000123456 gives
            // "req123456".
            auto stranger = _server.signUp(QStringLiteral("req%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000000),
                                           QStringLiteral("낯선이"));
            runTask(stranger->chat->addFriend(_b->kelId));
            // A request does not touch the room's number, so here the alert itself is awaited.
            QTRY_COMPARE_WITH_TIMEOUT(alerts.count(), 1, kWait);
            runTask(stranger->chat->close());
        } else {
            // For "own" B writes through B's service: the room still moves on, but the user's own
            // message must stay silent.
            Account &sender = event == QLatin1String("own") ? *_b : *_a;
            const ChatRoom from = sender.chat->room(room.id());
            runTask(sender.chat->send(from, QStringLiteral("알림 확인")));
            QTRY_VERIFY_WITH_TIMEOUT(_b->chat->room(room.id()).lastSeq() > before, kWait);
        }
        // The alert, when there is one, is handled in the same turn as the room's update.
        QCoreApplication::processEvents();
        QCOMPARE(played.count(), sounds ? 1 : 0);
        runTask(prefs.setBool(QStringLiteral("notify_message"), true));
    }

    // A burst of updates is one refresh of rows, never a reset; a new message moves its room up.
    void burstsAreCoalesced()
    {
        ensureFriends(*_a, *_b);
        ensureFriends(*_a, *_c);
        // Both sides open their direct rooms, so that each side lists them.
        runTask(_a->chat->openDirect(_b->id()));
        runTask(_b->chat->openDirect(_a->id()));
        const ChatRoom withC = runTask(_a->chat->openDirect(_c->id()));
        runTask(_c->chat->openDirect(_a->id()));
        HomeWindow a(*_a);
        RoomListModel *rooms = a.home->roomModel();
        // The last part needs a room that is not on top, so there must be at least two.
        QTRY_VERIFY(rooms->rowCount() >= 2);
        QSignalSpy resets(rooms, &QAbstractItemModel::modelReset);
        QSignalSpy changed(rooms, &QAbstractItemModel::dataChanged);
        const int refreshes = rooms->refreshes();
        const QList<ChatRoom> all = _a->chat->rooms();
        // The signal is emitted directly, without the server. With three rooms this makes 60
        // updates, which should end as one refresh and three changed rows.
        for (int round = 0; round < 20; ++round) {
            for (const ChatRoom &room : all)
                emit _a->chat->roomChanged(room, service::RoomChange::last);
        }
        // Still unchanged right after the loop: the refresh is put off until the event loop runs,
        // which the next line lets it do.
        QCOMPARE(rooms->refreshes(), refreshes);
        QTRY_COMPARE(rooms->refreshes(), refreshes + 1);
        // One change for each room, however often it was announced.
        QCOMPARE(changed.count(), int(all.size()));
        QCOMPARE(resets.count(), 0);

        // C writes: C's room moves to the top by a row move.
        QSignalSpy moved(rooms, &QAbstractItemModel::rowsMoved);
        const ChatRoom top = rooms->roomAt(0);
        // Picks a room that is not on top, since one already there could not move. If C's room
        // leads, the second row is taken and B writes, being in A's other rooms from the earlier
        // tests.
        const ChatRoom target = top.id() == withC.id() ? rooms->roomAt(1) : _a->chat->room(withC.id());
        Account &writer = target.id() == withC.id() ? *_c : *_b;
        runTask(writer.chat->send(writer.chat->room(target.id()), QStringLiteral("위로")));
        QTRY_COMPARE_WITH_TIMEOUT(rooms->roomAt(0).id(), target.id(), kWait);
        // A move keeps the row's identity, so views can hold on to their selection; a reset would
        // drop it.
        QVERIFY(moved.count() >= 1);
        QCOMPARE(resets.count(), 0);
    }

    // A name made of markup is shown as typed everywhere a screen shows it: the friend's page, the
    // friend menu, the confirmations and the chat title.
    void markupInNamesStaysText_data()
    {
        QTest::addColumn<QString>("kelId");
        QTest::addColumn<QString>("name");
        // Each row needs its own ID, because the account from the row before still exists on the
        // server.
        QTest::newRow("bold") << "markup05" << "<b>굵게</b>";
        QTest::newRow("picture") << "markup06" << "<img src=x>";
    }
    void markupInNamesStaysText()
    {
        QFETCH(QString, kelId);
        QFETCH(QString, name);
        auto other = _server.signUp(kelId, name);
        // The service must hand the name back unchanged; otherwise the screens below would be
        // tested with harmless text.
        QCOMPARE(other->chat->me().name, name);
        ensureFriends(*_a, *other);
        HomeWindow a(*_a);
        a.home->select(HomePage::friendsTab);
        FriendListModel *friends = a.home->friendModel();
        QTRY_VERIFY_WITH_TIMEOUT(friends->rowOf(FriendListModel::Kind::friend_, other->id()) >= 0, kWait);
        const service::Person person = friends->rowAt(friends->rowOf(FriendListModel::Kind::friend_, other->id())).person;

        // The friend's page.
        tapRow(a.home->friendList(), friends->rowOf(FriendListModel::Kind::friend_, other->id()));
        QTRY_VERIFY_WITH_TIMEOUT(a.home->findChild<FriendProfilePage *>() && a.home->findChild<FriendProfilePage *>()->isVisible(),
                                 kWait);
        // Gives the page time to finish coming in before its labels are read.
        QTest::qWait(300);
        QVERIFY2(markupDrawn(a.home).isEmpty(), qPrintable(markupDrawn(a.home).join(QLatin1Char('\n'))));

        // The friend menu, then each confirmation, cancelled.
        for (const QString &entry : {QStringLiteral("remove"), QStringLiteral("block")}) {
            resetTapGuard();
            a.home->friendMenu(person);
            Overlay *menu = waitOverlay(a.home->listPage());
            QVERIFY(menu);
            QVERIFY2(markupDrawn(a.home).isEmpty(), qPrintable(markupDrawn(a.home).join(QLatin1Char('\n'))));
            // Ends the menu with this choice, as picking the entry would, without searching for
            // its button.
            menu->finish(entry);
            Overlay *dialog = nullptr;
            // The menu can still be on top while it closes, so the wait is for an overlay that is
            // not the menu.
            QTRY_VERIFY((dialog = Overlay::topOf(a.home->listPage())) && dialog != menu);
            QTest::qWait(250);
            bool titled = false;
            for (QLabel *label : dialog->findChildren<QLabel *>())
                titled = titled || label->text().startsWith(name + QStringLiteral(" 님을"));
            QVERIFY(titled);
            QVERIFY2(markupDrawn(a.home).isEmpty(), qPrintable(markupDrawn(a.home).join(QLatin1Char('\n'))));
            // Dismissed and not confirmed, so the friendship is still there for the next round and
            // for the chat below.
            dialog->dismiss();
            // The next round takes whatever overlay is on top, so this one has to be gone first.
            QTRY_VERIFY(!Overlay::topOf(a.home->listPage()));
        }

        // The one-to-one room's title.
        const ChatRoom room = runTask(_a->chat->openDirect(other->id()));
        resetTapGuard();
        runTask(openRoom(a.home->listPage(), _a->chat.get(), room));
        ChatPage *chat = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((chat = a.home->findChild<ChatPage *>()) != nullptr, kWait);
        QCOMPARE(chat->titleBar()->title(), name);
        QVERIFY2(markupDrawn(a.home).isEmpty(), qPrintable(markupDrawn(a.home).join(QLatin1Char('\n'))));
        runTask(other->chat->close());
    }

    // The painted "수락" and "거절" of a request row are buttons of their own for the keyboard and
    // screen readers; acting on one does what a click on its place does.
    void requestButtonsAnswerScreenReaders()
    {
        auto asker = _server.signUp(QStringLiteral("asker07"), QStringLiteral("지훈"));
        runTask(asker->chat->addFriend(_a->kelId));
        // Loads the request directly, so the window starts with it and need not wait for a live
        // update.
        runTask(_a->chat->loadFriends());
        HomeWindow a(*_a);
        a.home->select(HomePage::friendsTab);
        FriendListModel *friends = a.home->friendModel();
        QTRY_VERIFY_WITH_TIMEOUT(friends->rowOf(FriendListModel::Kind::received, asker->id()) >= 0, kWait);
        QAbstractButton *decline = nullptr;
        // The buttons may be created after the rows appear, so the search repeats. The name spoken
        // for each one includes the person, which tells it from the button of another request.
        QTRY_VERIFY([&] {
            for (QAbstractButton *button : a.home->friendList()->findChildren<QAbstractButton *>())
                if (button->accessibleName() == QStringLiteral("지훈 님의 친구 요청 거절"))
                    decline = button;
            return decline != nullptr;
        }());
        QVERIFY(decline->focusPolicy() & Qt::TabFocus);
        QVERIFY(decline->isVisible());
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(decline);
        // Acts through the accessibility interface as a screen reader does, with no mouse event
        // and no position involved.
        spoken->actionInterface()->doAction(spoken->actionInterface()->actionNames().first());
        QTRY_COMPARE_WITH_TIMEOUT(friends->rowOf(FriendListModel::Kind::received, asker->id()), -1, kWait);
        runTask(asker->chat->close());
    }

    // A conversation open beside the lists stays open when the window narrows, as a full page,
    // and goes back beside the lists when it widens again.
    void openConversationSurvivesNarrowing()
    {
        ensureFriends(*_a, *_b);
        const ChatRoom room = runTask(_a->chat->openDirect(_b->id()));
        HomeWindow w(*_a, QSize(1200, 800));
        QTRY_VERIFY(w.home->wide());
        // Opened from a widget beside the detail pane, so in the wide layout the chat lands in
        // that pane.
        runTask(openRoom(w.home->roomList(), _a->chat.get(), room));
        ChatPage *chat = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((chat = w.home->detail()->findChild<ChatPage *>()) != nullptr, kWait);
        // Shows that the page is moved and not rebuilt: a new page would look the same but lose
        // what the old one held.
        QPointer<ChatPage> alive(chat);
        // 800 is below the border of 900, so the layout turns narrow and the pane goes away.
        w.window.resize(800, 800);
        QTRY_VERIFY(!w.home->wide());
        QVERIFY(alive);
        // The very same page is now on top of the window's navigator. The cast gives both sides
        // the one type that QCOMPARE asks for.
        QCOMPARE(w.root->top(), static_cast<Page *>(chat));
        QVERIFY(chat->isVisible());
        w.window.resize(1200, 800);
        QTRY_VERIFY(w.home->wide());
        QVERIFY(alive);
        QCOMPARE(w.home->detail()->top(), static_cast<Page *>(chat));
        // The home screen is on top again, so the chat has left the full-page place and does not
        // cover the lists.
        QCOMPARE(w.root->top(), static_cast<Page *>(w.home));
    }

    // The own card changes on screen at once: the own row of the friends list takes a new avatar.
    void ownCardFollowsAProfileChange()
    {
        HomeWindow w(*_a);
        FriendListModel *friends = w.home->friendModel();
        QTRY_VERIFY(friends->rowCount() > 0);
        const QString before = _a->chat->me().avatar;
        // Takes an avatar that differs from the current one, as an equal value would pass without
        // any change. After a sign-up with "B01" this gives "B02".
        const QString next = before == QStringLiteral("B02") ? QStringLiteral("B03") : QStringLiteral("B02");
        service::ProfileChange change;
        change.avatar = next;
        runTask(_a->chat->updateProfile(change));
        QTRY_COMPARE(friends->rowAt(friends->rowOf(FriendListModel::Kind::me, _a->id())).person.avatar, next);
    }

private:
    // Makes two users mutual friends through the service.
    void ensureFriends(Account &one, Account &other)
    {
        // Earlier tests may have connected the two already, and a repeated request would then be
        // pointless.
        if (one.chat->friendState(other.id()) == service::FriendState::friend_)
            return;
        // An open request from before is used as it is and only needs the answer.
        if (one.chat->friendState(other.id()) != service::FriendState::requested)
            runTask(one.chat->addFriend(other.kelId));
        // The other side loads first, so that its service knows the request it is about to accept.
        runTask(other.chat->loadFriends());
        runTask(other.chat->acceptFriend(one.id()));
        // Loads the result here too, so the last check does not depend on when the live update
        // arrives.
        runTask(one.chat->loadFriends());
        // In a helper this leaves only the helper: the test is marked as failed, but the caller
        // goes on.
        QVERIFY(one.chat->friendState(other.id()) == service::FriendState::friend_);
    }
};

// Starts a full QApplication, which the windows of these tests need.
QTEST_MAIN(HomeTest)
#include "HomeTest.moc"

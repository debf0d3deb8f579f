// The per-room mute as a user sets it: the chat screen's room menu of a real home screen, against
// a real quillo-server, with dunst as the notification server on a private session bus.
#include "CoroTest.h"
#include "Dunst.h"
#include "HomeFixture.h"

#include "desktop/DesktopIntegration.h"
#include "diagnostics/Async.h"
#include "prefs/AppPrefs.h"
#include "prefs/SoundPlayer.h"
#include "service/CharacterCatalog.h"
#include "ui/chat/ChatPage.h"
#include "ui/chat/OpenRoom.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/Theme.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace quillo;
using quillo::service::ChatRoom;
using quillo::test::Account;
using quillo::test::runTask;
using quillo::test::shown;

namespace {

constexpr int kWait = 15000;

QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

class DesktopMuteTest : public QObject {
    Q_OBJECT

    QTemporaryDir _prefsDir;
    test::HomeServer _server;
    std::unique_ptr<Account> _alice, _bob, _carol;
    QString _bobRoom, _carolRoom;
    // Alice's window: the desktop integration first, then her home screen, as the entry makes them.
    std::unique_ptr<QWidget> _window;
    std::unique_ptr<desktop::DesktopIntegration> _desktop;
    ui::Navigator *_root = nullptr;
    ui::HomePage *_home = nullptr;

    void befriend(Account &one, Account &other)
    {
        runTask(one.chat->addFriend(other.kelId));
        runTask(other.chat->loadFriends());
        runTask(other.chat->acceptFriend(one.id()));
        runTask(one.chat->loadFriends());
    }

    ui::ChatPage *openRoom(const QString &roomId)
    {
        ui::resetTapGuard();
        runTask(ui::openRoom(_home, _alice->chat.get(), _alice->chat->room(roomId)));
        ui::ChatPage *page = nullptr;
        QTest::qWaitFor([&] {
            page = qobject_cast<ui::ChatPage *>(_root->top());
            return page && page->room().id() == roomId && !_root->animating();
        }, kWait);
        return page;
    }

    void closeRoom(ui::ChatPage *page)
    {
        page->finish();
        QTRY_VERIFY_WITH_TIMEOUT(_root->top() == _home && !_root->animating(), kWait);
        QTRY_VERIFY(!ui::openRoomId());
    }

    // Opens the room menu with its button, as a click does.
    QMenu *showRoomMenu(ui::ChatPage *page)
    {
        QToolButton *button = nullptr;
        for (QToolButton *candidate : page->findChildren<QToolButton *>())
            if (candidate->accessibleName() == QStringLiteral("대화방 메뉴"))
                button = candidate;
        if (!button)
            return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        QMenu *menu = page->roomMenu();
        return QTest::qWaitFor([menu] { return menu->isVisible(); }, kWait) ? menu : nullptr;
    }

    // The menu's mute item is clicked; the label it offered is returned.
    void clickMuteItem(ui::ChatPage *page, const QString &label, const QString &otherLabel)
    {
        QMenu *menu = showRoomMenu(page);
        QVERIFY(menu);
        QAction *item = actionNamed(menu, label);
        QVERIFY2(item, qPrintable(label));
        QVERIFY(!actionNamed(menu, otherLabel));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        QTRY_VERIFY(!menu->isVisible());
    }

    // Someone writes to alice; waits until her copy of the room has it and its alert went round.
    void writes(Account &from, const QString &text)
    {
        QSignalSpy alerts(_alice->chat.get(), &service::ChatService::alerts);
        const ChatRoom theirs = runTask(from.chat->openDirect(_alice->id()));
        runTask(from.chat->send(theirs, text));
        QTRY_COMPARE_WITH_TIMEOUT(alerts.count(), 1, kWait);
        // The home screen and the desktop handle the alert in the same turn as its signal.
        QCoreApplication::processEvents();
        QTRY_COMPARE_WITH_TIMEOUT(_desktop->notifier().pendingCalls(), 0, kWait);
    }

private slots:
    void initTestCase()
    {
        ui::applyTheme(*qApp);
        runTask(prefs::AppPrefs::load(_prefsDir.filePath(QStringLiteral("prefs.ini"))));
        runTask(service::CharacterCatalog::instance().loadBundled());
        QVERIFY2(_server.start(), _server.output().constData());
        _alice = _server.signUp(QStringLiteral("muteann01"), QStringLiteral("앤나"));
        _bob = _server.signUp(QStringLiteral("mutebob02"), QStringLiteral("밥비"));
        _carol = _server.signUp(QStringLiteral("mutecat03"), QStringLiteral("캐럴"));
        befriend(*_alice, *_bob);
        befriend(*_alice, *_carol);
        _bobRoom = runTask(_alice->chat->openDirect(_bob->id())).id();
        _carolRoom = runTask(_alice->chat->openDirect(_carol->id())).id();

        _window = std::make_unique<QWidget>();
        _desktop = std::make_unique<desktop::DesktopIntegration>(_window.get(), QDBusConnection::sessionBus());
        auto *column = new QVBoxLayout(_window.get());
        column->setContentsMargins(0, 0, 0, 0);
        _root = new ui::Navigator(_window.get());
        column->addWidget(_root);
        ui::markOverlayHost(_window.get());
        _home = new ui::HomePage(*_alice->chat, *_alice->app);
        diagnostics::runDetached(_root->push(_home, false));
        // Narrow: the chat screen opens over the home screen and closes back to it.
        _window->resize(420, 600);
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        runTask(prefs::AppPrefs::instance().setBool(QStringLiteral("sound"), true));
    }

    void cleanupTestCase()
    {
        _window.reset();
        _desktop.reset();
        for (Account *account : {_alice.get(), _bob.get(), _carol.get()})
            if (account)
                runTask(account->chat->close());
        // A fresh instance lets the sound player go while the application still exists.
        runTask(prefs::AppPrefs::load(_prefsDir.filePath(QStringLiteral("prefs.ini"))));
    }

    // "알림 끄기" in the room menu mutes the room: the preference is kept and the menu offers
    // "알림 켜기". A message there raises neither a notification nor a sound, while another room
    // still does both; "알림 켜기" brings both back.
    void roomMenuMutesAndUnmutes()
    {
        prefs::AppPrefs &prefs = prefs::AppPrefs::instance();
        QVERIFY(!prefs.isMuted(_bobRoom));

        ui::ChatPage *page = openRoom(_bobRoom);
        QVERIFY(page);
        clickMuteItem(page, QStringLiteral("알림 끄기"), QStringLiteral("알림 켜기"));
        QTRY_VERIFY(prefs.isMuted(_bobRoom));
        QVERIFY(!prefs.isMuted(_carolRoom));
        QMenu *menu = showRoomMenu(page);
        QVERIFY(menu);
        QVERIFY(actionNamed(menu, QStringLiteral("알림 켜기")));
        QVERIFY(!actionNamed(menu, QStringLiteral("알림 끄기")));
        menu->hide();
        closeRoom(page);

        QSignalSpy played(&prefs.soundPlayer(), &prefs::SoundPlayer::requested);
        // Whatever sounded while the users were set up stays outside this burst window.
        QTest::qWait(prefs::AppPrefs::alertBurstMs + 100);
        const int before = shown().size();
        writes(*_bob, QStringLiteral("조용한 방"));
        QCOMPARE(played.count(), 0);
        QCOMPARE(shown().size(), before);
        QCOMPARE(_desktop->pendingIn(_bobRoom), 0);
        // The unread badge still counts it.
        QTRY_COMPARE(_desktop->unreadTotal(), 1);

        writes(*_carol, QStringLiteral("다른 방"));
        QTRY_COMPARE_WITH_TIMEOUT(shown().size(), before + 1, kWait);
        QCOMPARE(shown().constLast().summary, _carol->name);
        QCOMPARE(played.count(), 1);

        // Unmuted from the same menu, the room notifies and sounds again.
        page = openRoom(_bobRoom);
        QVERIFY(page);
        clickMuteItem(page, QStringLiteral("알림 켜기"), QStringLiteral("알림 끄기"));
        QTRY_VERIFY(!prefs.isMuted(_bobRoom));
        closeRoom(page);
        QTest::qWait(prefs::AppPrefs::alertBurstMs + 100);
        writes(*_bob, QStringLiteral("다시 들려요"));
        QTRY_COMPARE_WITH_TIMEOUT(shown().size(), before + 2, kWait);
        QCOMPARE(shown().constLast().summary, _bob->name);
        QCOMPARE(shown().constLast().body, QStringLiteral("다시 들려요"));
        QCOMPARE(played.count(), 2);
    }
};

QTEST_MAIN(DesktopMuteTest)
#include "tst_desktop_mute.moc"

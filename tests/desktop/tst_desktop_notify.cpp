#include "ChatFixture.h"
#include "CoroTest.h"
#include "desktop/DesktopIntegration.h"
#include "diagnostics/Diagnostics.h"
#include "prefs/AppPrefs.h"
#include "prefs/Push.h"
#include "service/CharacterCatalog.h"
#include "service/Session.h"
#include "service/chat/ChatService.h"

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using quillo::desktop::DesktopIntegration;
using quillo::desktop::DesktopNotifier;
using quillo::prefs::AppPrefs;
using quillo::service::ChatRoom;
using quillo::service::ChatService;
using quillo::service::ChatSettings;
using quillo::service::Session;
using quillo::test::ChatFixture;
using quillo::test::runTask;

namespace {

struct Shown {
    QString id;
    QString summary;
    QString body;
};

// What dunst showed so far, oldest first (with_dunst.sh records it).
QList<Shown> shown()
{
    QFile log(qEnvironmentVariable("QUILLO_DUNST_LOG"));
    QList<Shown> lines;
    if (!log.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() == 3)
            lines.append({QString::fromUtf8(f[0]), QString::fromUtf8(f[1]), QString::fromUtf8(f[2])});
    }
    return lines;
}

QString dunstctl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("dunstctl"), args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

int displayed()
{
    return dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}).toInt();
}

} // namespace

// One user of the desktop (alice) and others who write to her, on a private session bus where
// dunst is the notification server.
class DesktopNotifyTest : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    ChatFixture _fixture;
    ChatFixture::Member _alice, _bob, _carol;
    std::unique_ptr<ChatService> _aliceChat, _bobChat;
    std::unique_ptr<QWidget> _window;
    std::unique_ptr<DesktopIntegration> _desktop;
    ChatRoom _bobRoom; // the one-to-one room as bob sees it
    QString _roomId;
    QStringList _opened;
    std::optional<QString> _openRoomId;

    std::unique_ptr<ChatService> signIn(const ChatFixture::Member &m)
    {
        ChatSettings settings;
        settings.baseUrl = _fixture.server.baseUrl().toString(QUrl::StripTrailingSlash);
        settings.serverKey = _fixture.server.serverKey();
        auto chat = std::make_unique<ChatService>(settings);
        runTask(chat->start(Session::fromTokens(m.token, QString())));
        return chat;
    }

    // Bob writes; waits until alice's copy of the room has the message.
    void bobSends(const QString &text)
    {
        runTask(_bobChat->send(_bobRoom, text));
        QTRY_VERIFY_WITH_TIMEOUT(!_aliceChat->room(_roomId).isNull()
                                     && !_aliceChat->room(_roomId).messages().isEmpty()
                                     && _aliceChat->room(_roomId).messages().constLast().body == text,
                                 15000);
    }

    void settle()
    {
        QTRY_COMPARE_WITH_TIMEOUT(_desktop->notifier().pendingCalls(), 0, 15000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(_fixture.start(), _fixture.failure.constData());
        runTask(AppPrefs::load(_dir.filePath(QStringLiteral("prefs.ini"))));
        runTask(quillo::service::CharacterCatalog::instance().loadBundled());
        _alice = _fixture.member();
        _bob = _fixture.member();
        _carol = _fixture.member();
        _fixture.befriend(_alice, _bob);
        _aliceChat = signIn(_alice);
        _bobChat = signIn(_bob);
        _bobRoom = runTask(_bobChat->openDirect(_alice.userId));
        _roomId = _bobRoom.id();

        // A window that is not in front: every message notifies.
        _window = std::make_unique<QWidget>();
        _desktop = std::make_unique<DesktopIntegration>(_window.get(), QDBusConnection::sessionBus());
        _desktop->setRoomHooks([this] { return _openRoomId; }, {});
        connect(&quillo::prefs::Push::instance(), &quillo::prefs::Push::openRoom, this,
                [this](const QString &roomId) { _opened << roomId; });
        _desktop->attach(_aliceChat.get());
    }

    void cleanupTestCase()
    {
        _desktop.reset();
        if (_aliceChat)
            runTask(_aliceChat->close());
        if (_bobChat)
            runTask(_bobChat->close());
    }

    // One notification per room: the first message shows sender and text as plain text, the
    // second replaces it with the count; reading the room withdraws it; the badge follows.
    void messageNotifiesReplacesAndWithdraws()
    {
        const QString markup = QStringLiteral("<b>굵게</b> &amp; 1 < 2");
        bobSends(markup);
        QTRY_COMPARE_WITH_TIMEOUT(shown().size(), 1, 15000);
        const Shown first = shown().constLast();
        QCOMPARE(first.summary, _bob.nickname);
        // Escaped: dunst reads markup in bodies (without announcing it), and shows this as typed.
        QCOMPARE(first.body, QStringLiteral("&lt;b&gt;굵게&lt;/b&gt; &amp;amp; 1 &lt; 2"));
        QCOMPARE(displayed(), 1);
        QTRY_COMPARE(_desktop->unreadTotal(), 1);
        QCOMPARE(_desktop->tray().count(), 1);
        QCOMPARE(_desktop->launcher().count(), 1);

        bobSends(QStringLiteral("두 번째"));
        QTRY_VERIFY_WITH_TIMEOUT(shown().size() == 2, 15000);
        const Shown second = shown().constLast();
        QCOMPARE(second.id, first.id);
        QCOMPARE(second.body, QStringLiteral("메시지 2개 · 두 번째"));
        settle();
        QCOMPARE(displayed(), 1);
        QTRY_COMPARE(_desktop->unreadTotal(), 2);
        QCOMPARE(_desktop->tray().count(), 2);

        runTask(_aliceChat->markRead(_aliceChat->room(_roomId)));
        QTRY_COMPARE_WITH_TIMEOUT(displayed(), 0, 15000);
        QCOMPARE(_desktop->unreadTotal(), 0);
        QCOMPARE(_desktop->tray().count(), 0);
        QCOMPARE(_desktop->launcher().count(), 0);
        QCOMPARE(_desktop->pendingIn(_roomId), 0);
    }

    // With "알림에 내용 표시" off the text stays out of the notification.
    void previewSwitch()
    {
        runTask(AppPrefs::instance().setBool(QStringLiteral("notify_preview"), false));
        const int before = shown().size();
        bobSends(QStringLiteral("비밀 내용"));
        QTRY_VERIFY_WITH_TIMEOUT(shown().size() == before + 1, 15000);
        QCOMPARE(shown().constLast().body, QStringLiteral("새 메시지"));
        bobSends(QStringLiteral("또 비밀"));
        QTRY_VERIFY_WITH_TIMEOUT(shown().size() == before + 2, 15000);
        QCOMPARE(shown().constLast().body, QStringLiteral("메시지 2개"));
        runTask(AppPrefs::instance().setBool(QStringLiteral("notify_preview"), true));
        runTask(_aliceChat->markRead(_aliceChat->room(_roomId)));
        QTRY_COMPARE_WITH_TIMEOUT(displayed(), 0, 15000);
    }

    // A muted room raises nothing; unmuted it notifies again.
    void mutedRoomStaysQuiet()
    {
        runTask(AppPrefs::instance().setMuted(_roomId, true));
        const int before = shown().size();
        bobSends(QStringLiteral("조용히"));
        settle();
        QCOMPARE(_desktop->pendingIn(_roomId), 0);
        QCOMPARE(shown().size(), before);
        QCOMPARE(displayed(), 0);
        // The unread badge still counts it.
        QTRY_COMPARE(_desktop->unreadTotal(), 1);
        runTask(AppPrefs::instance().setMuted(_roomId, false));
        runTask(_aliceChat->markRead(_aliceChat->room(_roomId)));
        QTRY_COMPARE(_desktop->unreadTotal(), 0);
    }

    // The room open in the focused window raises nothing; hidden, the same room notifies.
    void openRoomInFrontStaysQuiet()
    {
        _window->show();
        _window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
        _openRoomId = _roomId;
        const int before = shown().size();
        bobSends(QStringLiteral("보고 있는 방"));
        settle();
        QCOMPARE(shown().size(), before);
        QCOMPARE(_desktop->pendingIn(_roomId), 0);

        _window->hide();
        bobSends(QStringLiteral("창을 닫은 뒤"));
        QTRY_VERIFY_WITH_TIMEOUT(shown().size() == before + 1, 15000);
        _openRoomId.reset();
        runTask(_aliceChat->markRead(_aliceChat->room(_roomId)));
        QTRY_COMPARE_WITH_TIMEOUT(displayed(), 0, 15000);
    }

    // Clicking the notification shows the window and asks the home screen to open the room.
    void defaultActionOpensTheRoom()
    {
        _opened.clear();
        _window->hide();
        const int before = shown().size();
        bobSends(QStringLiteral("열어 봐"));
        QTRY_VERIFY_WITH_TIMEOUT(shown().size() == before + 1, 15000);
        settle();
        dunstctl({QStringLiteral("action"), QStringLiteral("0")});
        QTRY_COMPARE_WITH_TIMEOUT(_opened, QStringList{_roomId}, 15000);
        QCOMPARE(quillo::prefs::Push::instance().pendingRoomId(), std::optional<QString>(_roomId));
        QVERIFY(_window->isVisible());
        runTask(_aliceChat->markRead(_aliceChat->room(_roomId)));
        QTRY_COMPARE_WITH_TIMEOUT(displayed(), 0, 15000);
    }

    // A friend request names who asked.
    void friendRequestNotifies()
    {
        const int before = shown().size();
        _fixture.functions().rest().call("POST", QStringLiteral("/v2/friend?ids=") + _alice.userId, {}, _carol.token);
        QTRY_VERIFY_WITH_TIMEOUT(shown().size() == before + 1, 20000);
        QCOMPARE(shown().constLast().summary, QStringLiteral("친구 요청"));
        QCOMPARE(shown().constLast().body, QStringLiteral("%1님이 친구 요청을 보냈습니다").arg(_carol.nickname));
        runTask(_aliceChat->acceptFriend(_carol.userId));
        QTRY_COMPARE_WITH_TIMEOUT(displayed(), 0, 15000);
    }
};

QTEST_MAIN(DesktopNotifyTest)
#include "tst_desktop_notify.moc"

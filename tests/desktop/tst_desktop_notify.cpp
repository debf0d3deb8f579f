#include "ChatFixture.h"
#include "CoroTest.h"
#include "Dunst.h"
#include "PrivateBus.h"
#include "desktop/DesktopIntegration.h"
#include "diagnostics/Diagnostics.h"
#include "prefs/AppPrefs.h"
#include "prefs/Push.h"
#include "service/CharacterCatalog.h"
#include "service/Session.h"
#include "service/chat/ChatService.h"
#include "ui/kit/NetworkImages.h"
#include "ui/kit/NotificationAvatars.h"

#include <QBuffer>
#include <QDBusArgument>
#include <QDBusConnection>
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
using quillo::test::displayed;
using quillo::test::dunstctl;
using quillo::test::runTask;
using quillo::test::shown;
using quillo::test::Shown;

namespace {

QByteArray jpeg(QColor colour)
{
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes;
}

} // namespace

// A notification server of the test's own on a private bus, which keeps what it was sent,
// icon pixels included (dunst shows them but cannot hand them back).
class NotificationRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString summary;
        QString body;
        QImage icon;
    };
    QList<Call> calls;

public slots:
    uint Notify(const QString &, uint replacesId, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &hints, int)
    {
        Call call{summary, body, {}};
        const QVariant data = hints.value(QStringLiteral("image-data"));
        if (data.canConvert<QDBusArgument>()) {
            const QDBusArgument argument = data.value<QDBusArgument>();
            int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
            bool alpha = false;
            QByteArray bytes;
            argument.beginStructure();
            argument >> width >> height >> stride >> alpha >> bits >> channels >> bytes;
            argument.endStructure();
            if (bits == 8 && channels == 4 && bytes.size() >= qsizetype(stride) * height)
                call.icon = QImage(reinterpret_cast<const uchar *>(bytes.constData()), width, height, stride,
                                   QImage::Format_RGBA8888)
                                .copy();
        }
        calls << call;
        return replacesId ? replacesId : uint(calls.size());
    }
    void CloseNotification(uint) {}
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
};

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

    // A sender whose avatar is a photo: the notification waits briefly for the photo through the
    // screens' image loader and shows it; when the photo cannot be had, the drawn avatar tile
    // stands in. The text never waits for more than the short limit.
    void senderPhotoIsTheIcon_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("photo loads") << true;
        QTest::newRow("photo fails") << false;
    }

    void senderPhotoIsTheIcon()
    {
        QFETCH(bool, reachable);
        const QColor photoColour(30, 160, 90);
        quillo::test::PrivateBus bus;
        if (!bus.start())
            QSKIP("dbus-daemon is not installed (scripts/deps installs dbus)");
        NotificationRecorder recorder;
        QDBusConnection serverSide = bus.connect(QStringLiteral("recorder"));
        QVERIFY(serverSide.registerObject(DesktopNotifier::path, &recorder, QDBusConnection::ExportAllSlots));
        QVERIFY(serverSide.registerService(DesktopNotifier::service));

        // Dave's photo, on the server; the loader starts with empty caches.
        QTemporaryDir cache;
        quillo::ui::NetworkImages::reset(cache.path());
        const QString base = _fixture.server.baseUrl().toString(QUrl::StripTrailingSlash);
        qputenv("QUILLO_SERVICE_URL", (reachable ? base : QStringLiteral("http://127.0.0.1:1")).toUtf8());
        const ChatFixture::Member dave = _fixture.member();
        std::unique_ptr<ChatService> daveChat = signIn(dave);
        const QString code = runTask(daveChat->uploadAvatar(jpeg(photoColour)));
        quillo::service::ProfileChange change;
        change.avatar = code;
        runTask(daveChat->updateProfile(change));
        _fixture.befriend(_alice, dave);

        _desktop->detach();
        QWidget window;
        DesktopIntegration desktop(&window, bus.connect(QStringLiteral("client")));
        desktop.setAvatarPictures(quillo::ui::notificationAvatars());
        desktop.attach(_aliceChat.get());
        const ChatRoom daveRoom = runTask(daveChat->openDirect(_alice.userId));
        runTask(daveChat->send(daveRoom, QStringLiteral("사진 보여요?")));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.calls.size(), 1, 15000);
        const NotificationRecorder::Call call = recorder.calls.first();
        QCOMPARE(call.summary, dave.nickname);
        QCOMPARE(call.body, QStringLiteral("사진 보여요?"));
        QCOMPARE(call.icon.size(), QSize(64, 64));
        const QColor middle = call.icon.pixelColor(32, 32);
        if (reachable) {
            QVERIFY2(qAbs(middle.red() - photoColour.red()) < 12 && qAbs(middle.green() - photoColour.green()) < 12
                         && qAbs(middle.blue() - photoColour.blue()) < 12,
                     qPrintable(middle.name()));
        } else {
            QCOMPARE(call.icon, quillo::ui::drawnAvatar(code).convertToFormat(QImage::Format_RGBA8888));
        }
        // Clear corners: the tile is rounded.
        QCOMPARE(call.icon.pixelColor(0, 0).alpha(), 0);

        // Settle before the bus goes: the read withdraws the notification.
        runTask(_aliceChat->markRead(_aliceChat->room(daveRoom.id())));
        QTRY_COMPARE_WITH_TIMEOUT(desktop.pendingIn(daveRoom.id()), 0, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(desktop.notifier().pendingCalls(), 0, 15000);
        desktop.detach();
        runTask(daveChat->close());
        qunsetenv("QUILLO_SERVICE_URL");
        _desktop->attach(_aliceChat.get());
    }
};

QTEST_MAIN(DesktopNotifyTest)
#include "tst_desktop_notify.moc"

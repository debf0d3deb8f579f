// The chat screen's pictures against a real quillo-server: photos and an animated emoticon
// decoded off the UI thread and shown, the decoded pictures kept within their budget, and a
// screen closed while its pictures are still decoding.
#include "ChatFixture.h"
#include "Fixtures.h"

#include "prefs/AppPrefs.h"
#include "service/chat/ChatService.h"
#include "ui/chat/ChatMedia.h"
#include "ui/chat/ChatPage.h"
#include "ui/chat/MessageDelegate.h"
#include "ui/chat/MessageView.h"
#include "ui/kit/Theme.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace quillo;
using namespace quillo::ui;
using quillo::service::ChatMessage;
using quillo::service::ChatRoom;
using quillo::test::ChatUser;
using quillo::test::FunctionsClient;
using quillo::test::runTask;

namespace {

constexpr int wait = 30000;

// A photo whose JPEG is small on the wire but large to decode.
QByteArray gradientJpeg(int w, int h, int hue)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(255 * x / w, 255 * y / h, hue);
    }
    return fixtures::encoded(image, "jpg", 80);
}

QByteArray animatedGif()
{
    const QList<QImage> frames{fixtures::filled(120, 120, Qt::red), fixtures::filled(120, 120, Qt::green),
                               fixtures::filled(120, 120, Qt::blue)};
    return fixtures::gif(frames, {10, 10, 10}, 0);
}

} // namespace

class ChatMediaTest : public QObject {
    Q_OBJECT

    test::ServerProcess _server;
    std::unique_ptr<FunctionsClient> _functions;
    std::unique_ptr<ChatUser> _a, _b;
    QTemporaryDir _home;
    ChatRoom _room;

    QList<ChatMessage> picturesOf(const ChatRoom &room) const
    {
        QList<ChatMessage> pictures;
        for (const ChatMessage &message : room.messages())
            if (message.isImage() || message.isEmoticon())
                pictures << message;
        return pictures;
    }

private slots:
    void initTestCase()
    {
        qputenv("HOME", _home.path().toUtf8());
        applyTheme(*qApp);
        runTask(prefs::AppPrefs::load(_home.filePath(QStringLiteral("prefs.ini"))));
        QVERIFY2(_server.start(), _server.output().constData());
        _functions = std::make_unique<FunctionsClient>(_server);
        _a = std::make_unique<ChatUser>(_server, *_functions, _functions->signUp("mediaann", "mann@quillo-mail.kr"));
        _b = std::make_unique<ChatUser>(_server, *_functions, _functions->signUp("mediabob", "mbob@quillo-mail.kr"));
        runTask(_a->chat->addFriend(QStringLiteral("mediabob")));
        QTRY_VERIFY_WITH_TIMEOUT(_b->chat->friendState(_a->member.userId).has_value(), wait);
        runTask(_b->chat->acceptFriend(_a->member.userId));
        _room = runTask(_a->chat->openDirect(_b->member.userId));

        // Several photos large enough that decoding them takes a while, then an animated emoticon.
        for (int i = 0; i < 6; ++i) {
            const QByteArray photo = gradientJpeg(3600, 2700, i * 40);
            runTask(_a->chat->sendImage(_a->chat->room(_room.id()), photo, photo, 3600, 2700));
        }
        runTask(_a->chat->sendEmoticon(_a->chat->room(_room.id()), animatedGif(), QStringLiteral("gif"), 120, 120));
        QTRY_VERIFY_WITH_TIMEOUT(!_b->chat->room(_room.id()).isNull()
                                     && picturesOf(_b->chat->room(_room.id())).size() == 7,
                                 wait);
    }

    void cleanupTestCase()
    {
        for (ChatUser *user : {_a.get(), _b.get()})
            if (user)
                runTask(user->chat->close());
        QThreadPool::globalInstance()->waitForDone();
    }

    // The room opens at once; the pictures on screen arrive decoded, and the emoticon keeps all
    // its frames so that it plays.
    void picturesAppear()
    {
        ChatPage *page = _b->open(_b->chat->room(_room.id()));
        QVERIFY(page);
        // The room opens on its first unread photo; the emoticon is the newest, at the bottom.
        page->list()->toBottom();
        ChatMedia *media = page->media();
        const QList<ChatMessage> pictures = picturesOf(page->room());
        const ChatMessage emoticon = pictures.constLast();
        QVERIFY(emoticon.isEmoticon());
        const QString emoticonUrl = _b->chat->mediaUrl(emoticon);
        QTRY_VERIFY_WITH_TIMEOUT(media->has(emoticonUrl), wait);
        QTRY_VERIFY_WITH_TIMEOUT(media->picture(emoticonUrl).state == ChatPicture::State::ready, wait);
        const ChatPicture animation = media->picture(emoticonUrl);
        QCOMPARE(animation.frames.size(), 3);
        QVERIFY(animation.animated());
        QVERIFY(animation.frameAt(0).pixelColor(60, 60) != animation.frameAt(110).pixelColor(60, 60));

        // Every photo the screen asked for comes ready, at its full size.
        QTRY_COMPARE_WITH_TIMEOUT(media->pending(), 0, wait);
        int shown = 0;
        for (const ChatMessage &message : pictures) {
            const QString url = _b->chat->mediaUrl(message, message.isImage());
            if (!message.isImage() || !media->has(url))
                continue;
            const ChatPicture photo = media->picture(url);
            QCOMPARE(photo.state, ChatPicture::State::ready);
            QCOMPARE(photo.frames.first().size(), QSize(3600, 2700));
            ++shown;
        }
        QVERIFY(shown >= 1);
        // The animation keeps asking the list for frames.
        auto *delegate = qobject_cast<MessageDelegate *>(page->list()->itemDelegate());
        QVERIFY(delegate);
        const int last = page->list()->messageModel()->rowCount() - 1;
        QVERIFY(delegate->needsFrames(last, last));
        _b->root->top()->finish();
        QTRY_VERIFY_WITH_TIMEOUT(!_b->page() && !_b->root->animating(), wait);
    }

    // Closing the screen while its pictures decode: the decodes finish on their own and their
    // results go nowhere.
    void closeWhileDecoding()
    {
        ChatPage *page = _b->open(_b->chat->room(_room.id()));
        QVERIFY(page);
        QPointer<ChatPage> guard(page);
        int busyAtClose = -1;
        connect(page, &QObject::destroyed, this, [&busyAtClose] {
            busyAtClose = QThreadPool::globalInstance()->activeThreadCount();
        });
        // Asks for every picture of the room at once, as scrolling through it and opening the
        // photos would: more decoding than the closing slide lasts.
        for (const ChatMessage &message : picturesOf(page->room())) {
            page->media()->picture(_b->chat->mediaUrl(message, message.isImage()));
            if (message.isImage())
                page->media()->picture(_b->chat->mediaUrl(message, false));
        }
        QVERIFY(QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() > 0; }, wait));
        page->finish();
        QTRY_VERIFY_WITH_TIMEOUT(!guard, wait);
        QVERIFY2(busyAtClose > 0, "the screen closed after every decode had ended");
        QThreadPool::globalInstance()->waitForDone();
        // Whatever was still queued for the gone screen has been delivered by now, to nobody.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(_b->root->top() == _b->home);
    }

    // Beyond the budget, the pictures used longest ago go; one asked for again comes back.
    void decodedPicturesStayWithinBudget()
    {
        QList<QString> urls;
        for (int i = 0; i < 24; ++i) {
            const QByteArray photo = gradientJpeg(1200, 1000, i * 10);
            runTask(_a->chat->sendImage(_a->chat->room(_room.id()), photo, photo, 1200, 1000));
        }
        QTRY_VERIFY_WITH_TIMEOUT(picturesOf(_b->chat->room(_room.id())).size() == 7 + 24, wait);
        const QList<ChatMessage> pictures = picturesOf(_b->chat->room(_room.id())).mid(7);
        ChatMedia media;
        for (const ChatMessage &message : pictures) {
            const QString url = _b->chat->mediaUrl(message, true);
            urls << url;
            media.picture(url);
            // One at a time, so that "used longest ago" follows the order of asking.
            QTRY_COMPARE_WITH_TIMEOUT(media.pending(), 0, wait);
        }
        QVERIFY2(media.heldPixels() <= ChatMedia::budgetPixels, qPrintable(QString::number(media.heldPixels())));
        QVERIFY(!media.has(urls.first()));
        QVERIFY(media.has(urls.last()));
        QCOMPARE(media.picture(urls.last()).state, ChatPicture::State::ready);

        QSignalSpy changed(&media, &ChatMedia::changed);
        QCOMPARE(media.picture(urls.first()).state, ChatPicture::State::loading);
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, wait);
        QCOMPARE(media.picture(urls.first()).state, ChatPicture::State::ready);
        QVERIFY(media.heldPixels() <= ChatMedia::budgetPixels);
    }
};

QTEST_MAIN(ChatMediaTest)
#include "ChatMediaTest.moc"

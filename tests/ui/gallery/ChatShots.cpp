// Screenshots of the chat screen against a real quillo-server: a room with every message kind,
// the emoji panel, the attachment sheet, the photo viewer and the group members sheet, at
// 1200 × 800 (in the detail pane beside a list) and at 420 × 600.
//   quillo_shots_chat --shots DIR
#include "ShotSaver.h"
#include "../ChatFixture.h"

#include "QuilloAssets.h"
#include "diagnostics/Async.h"
#include "media/CutOut.h"
#include "prefs/AppPrefs.h"
#include "service/CharacterCatalog.h"
#include "ui/chat/ChatInput.h"
#include "ui/chat/ChatSearch.h"
#include "ui/chat/EmojiPanel.h"
#include "ui/chat/MessageBox.h"
#include "ui/chat/MessageView.h"
#include "ui/home/PaintedList.h"
#include "ui/home/RoomDelegate.h"
#include "ui/home/RoomListModel.h"
#include "ui/kit/DetailPane.h"
#include "ui/kit/Stickers.h"
#include "ui/kit/Theme.h"
#include "ui/kit/TitleBar.h"
#include "ui/kit/Views.h"

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

using namespace quillo;
using namespace quillo::ui;
using quillo::test::ChatUser;
using quillo::test::FunctionsClient;
using quillo::test::runTask;

using quillo::test::settle;

namespace {

bool save(QWidget &window, const QString &path)
{
    return test::saveShot(window, path);
}

// Draws a test picture and returns it encoded. The white kind is a face on plain white, made for
// the cut-out, and is a PNG because JPEG would blur the edge and tint the white around it; the
// other is a landscape as JPEG. A new QImage holds undefined pixels, so both branches paint the
// full area first. Each painter ends with its branch, before the image is saved.
QByteArray picture(int w, int h, bool white)
{
    QImage image(w, h, QImage::Format_RGB32);
    if (white) {
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0xE6, 0x6A, 0x4A));
        p.setPen(Qt::NoPen);
        // At 300 × 300 the face is 180 wide and starts at 60. The eyes are 21 wide and start at
        // 120 and 159, mirrored about the middle at 150.
        p.drawEllipse(QRect(w / 5, h / 5, w * 3 / 5, h * 3 / 5));
        p.setBrush(Qt::black);
        p.drawEllipse(QRect(w * 2 / 5, h * 2 / 5, w / 14, h / 14));
        p.drawEllipse(QRect(w * 3 / 5 - w / 14, h * 2 / 5, w / 14, h / 14));
    } else {
        QPainter p(&image);
        QLinearGradient sky(0, 0, 0, h);
        sky.setColorAt(0, QColor(0x2F, 0x6B, 0xD8));
        sky.setColorAt(1, QColor(0xF4, 0xC0, 0x7A));
        p.fillRect(image.rect(), sky);
        p.setBrush(QColor(0x1E, 0x4D, 0x2B));
        p.setPen(Qt::NoPen);
        // A hill wider than the picture: at 1600 × 1100 it runs from -400 to 2000, centred on 800,
        // and starts at 733, so just its top shows.
        p.drawEllipse(QRect(-w / 4, h * 2 / 3, w * 3 / 2, h));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, white ? "PNG" : "JPG", 90);
    return bytes;
}

// The wide home layout in miniature: a list column in a DetailPane beside the detail navigator.
struct WideLayout {
    // The pointers are borrowed: the widgets live under the row that becomes the home body, and go
    // when that body goes.
    QWidget *pane;
    Navigator *detail;
    QWidget *list;
};

// Builds the two columns, makes them the body of the user's home and returns the parts that main
// needs to open a room: the list to open from and the navigator where the chat appears.
WideLayout wideLayout(ChatUser &user)
{
    auto *row = new QWidget;
    auto *columns = new QHBoxLayout(row);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    auto *detail = new Navigator(row);
    auto *pane = new DetailPane(detail, row);
    // The home screen's room list, the open room marked.
    auto *list = new PaintedList(pane);
    list->setAccessibleName(QStringLiteral("대화방 목록"));
    list->setUniformItemSizes(true);
    list->setModel(new RoomListModel(*user.chat, list));
    // The delegate asks for the open room each time it paints; with no room open it gets an empty
    // string, which marks none.
    list->setItemDelegate(new RoomDelegate([] { return openRoomId().value_or(QString()); }, list));
    // A change of the open room does not alter the model, so the list would keep its old mark
    // without this repaint. qOverload<>() picks the update() that takes no arguments.
    QObject::connect(&OpenRoomId::instance(), &OpenRoomId::changed, list->viewport(), qOverload<>(&QWidget::update));
    pane->setContent(list);
    pane->setFixedWidth(360);
    columns->addWidget(pane);
    // The stretch gives the chat all the width that the fixed list leaves: 840 of 1200.
    columns->addWidget(detail, 1);
    diagnostics::runDetached(detail->push(panePlaceholderPage(), false));
    user.home->setBody(row);
    user.home->titleBar()->hide(); // the list and the chat stand full height, as at home
    return {pane, detail, list};
}

} // namespace

// Exits with 0 when all shots were saved, 1 when one failed or the server did not start, and 2
// when the chat page did not open.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    assets::init();
    applyTheme(app);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("shots"), QStringLiteral("Write screenshots into <dir> and quit."),
                      QStringLiteral("dir")});
    parser.process(app);
    // Without --shots the pictures go to the current directory.
    const QDir out(parser.isSet(QStringLiteral("shots")) ? parser.value(QStringLiteral("shots")) : QStringLiteral("."));
    QDir().mkpath(out.path());

    QTemporaryDir scratch;
    // The preferences live in a temporary directory, so a run neither reads nor changes the user's
    // own settings, and they are removed at the end.
    runTask(prefs::AppPrefs::load(scratch.filePath(QStringLiteral("prefs.ini"))));
    runTask(service::CharacterCatalog::instance().loadBundled());
    test::ServerProcess server;
    if (!server.start()) {
        qWarning("server did not start: %s", server.output().constData());
        return 1;
    }
    FunctionsClient functions(server);
    ChatUser a(server, functions, functions.signUp(QStringLiteral("shotann"), QStringLiteral("ann@quillo-mail.kr"), QStringLiteral("B03")));
    ChatUser b(server, functions, functions.signUp(QStringLiteral("shotbob"), QStringLiteral("bob@quillo-mail.kr"), QStringLiteral("B05")));
    ChatUser c(server, functions, functions.signUp(QStringLiteral("shotcat"), QStringLiteral("cat@quillo-mail.kr"), QStringLiteral("C02")));
    for (ChatUser *friendOf : {&b, &c}) {
        runTask(a.chat->addFriend(friendOf->member.kelId));
        // The request reaches the other user through the server, so their side must have seen it
        // before it can be accepted.
        QTest::qWaitFor([&] { return friendOf->chat->friendState(a.member.userId).has_value(); }, 15000);
        runTask(friendOf->chat->acceptFriend(a.member.userId));
    }
    runTask(b.chat->updateProfile({std::nullopt, std::nullopt, QStringLiteral("#E6B94A"), QStringLiteral("산책 중"), {}}));

    // The conversation, written by both sides.
    service::ChatRoom room = runTask(a.chat->openDirect(b.member.userId));
    // An empty one-to-one room shows only to whoever opened it, so B opens it too.
    service::ChatRoom theirs = runTask(b.chat->openDirect(a.member.userId));
    // Each side writes through its own view of the same room: room belongs to A, theirs to B.
    runTask(b.chat->send(theirs, QStringLiteral("안녕! 주말에 뭐 해? 😀")));
    runTask(a.chat->send(room, QStringLiteral("산에 가려고. 같이 갈래?")));
    runTask(b.chat->sendSticker(theirs, stickerSets().first().ids.value(2)));
    runTask(b.chat->send(theirs, QStringLiteral("좋아 👍🏽 몇 시에 만나?\n아침 일찍은 힘들어")));
    // The full picture and its preview have the same proportions: 1600 to 1100 equals 480 to 330.
    runTask(a.chat->sendImage(room, picture(1600, 1100, false), picture(480, 330, false), 1600, 1100));
    // The long run without spaces makes the bubble break inside a word.
    runTask(a.chat->send(room, QStringLiteral("지난번 사진이야. 아주아주긴단어도줄바꿈되는지보자아주아주긴단어도줄바꿈되는지보자아주아주긴단어도줄바꿈되는지보자")));
    const QByteArray emoticon = picture(300, 300, true);
    const std::optional<media::CutOut> cut = media::cutOutWhite(emoticon);
    // If no cut-out could be made, the picture is sent with its white background.
    runTask(b.chat->sendEmoticon(theirs, cut ? cut->bytes : emoticon, QStringLiteral("png"), 300, 300));
    QTemporaryDir files;
    QFile file(files.filePath(QStringLiteral("등산 코스 안내.pdf")));
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(180000, 'p'));
    // Closed before sending, so that all 180,000 bytes are on disk when the file is read.
    file.close();
    runTask(b.chat->sendFilePath(theirs, file.fileName()));
    runTask(b.chat->send(theirs, QStringLiteral("지울 메시지")));
    // Nine messages were sent above, counting the sticker, picture, emoticon and file. Once B's
    // view holds them all, last() is the one meant to be deleted; this has to come before A's next
    // message, which would take its place.
    QTest::qWaitFor([&] { return theirs.messages().size() >= 9; }, 15000);
    runTask(b.chat->deleteForEveryone(theirs, theirs.messages().last()));
    qInfo("conversation written");
    // Hebrew, Arabic and Korean in one line show how mixed writing directions are laid out.
    runTask(a.chat->send(room, QStringLiteral("שלום! مرحبا — 오전 9시 어때?")));
    service::ChatRoom group = runTask(a.chat->createGroup(QStringLiteral("주말 등산 모임"), {b.member.userId, c.member.userId}));

    bool ok = true;
    for (const QSize size : {QSize(1200, 800), QSize(420, 600)}) {
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        a.window.resize(size);
        ChatPage *page = nullptr;
        // The 1200 pass opens the room beside the list, the 420 pass over the whole window.
        if (size.width() >= 900) {
            const WideLayout wide = wideLayout(a);
            settle(100);
            resetTapGuard();
            runTask(openRoom(wide.list, a.chat.get(), room));
            settle(400);
            // The cast gives null if the room did not open as a chat page; the check below ends
            // the run then.
            page = qobject_cast<ChatPage *>(wide.detail->top());
        } else {
            // An empty body takes the place of the two columns left by the wide pass.
            a.home->setBody(new QWidget);
            page = a.open(room);
        }
        if (!page)
            return 2;
        settle(1500);
        ok = save(a.window, out.filePath(QStringLiteral("chat-room-%1.png").arg(tag))) && ok;

        // The same call opens and closes the panel, so it is made again after the two panel shots;
        // otherwise the panel would stay in the ones that follow.
        page->input()->toggleEmoji();
        settle(300);
        ok = save(a.window, out.filePath(QStringLiteral("chat-stickers-%1.png").arg(tag))) && ok;
        page->input()->panel()->setTab(3);
        settle(300);
        ok = save(a.window, out.filePath(QStringLiteral("chat-emoji-%1.png").arg(tag))) && ok;
        page->input()->toggleEmoji();

        page->openSearch();
        // This word occurs in A's message about the last photo, so the search has something to
        // find.
        page->searchBar()->field()->setText(QStringLiteral("사진"));
        settle(400);
        ok = save(a.window, out.filePath(QStringLiteral("chat-search-%1.png").arg(tag))) && ok;
        page->searchBar()->close();

        // The task waits for a choice in the sheet, so it runs detached while the shot is taken;
        // dismissing the sheet then takes the place of a choice.
        diagnostics::runDetached(page->input()->attach());
        settle(500);
        ok = save(a.window, out.filePath(QStringLiteral("chat-attach-%1.png").arg(tag))) && ok;
        Overlay::topOf(page)->dismiss();
        settle(300);

        page->input()->box()->setPlainText(QStringLiteral("여러 줄을 쓰면\n입력 칸이\n다섯 줄까지\n자랍니다"));
        settle(200);
        ok = save(a.window, out.filePath(QStringLiteral("chat-typing-%1.png").arg(tag))) && ok;
        // Emptied because the next pass opens the same room again and should start with a blank
        // input.
        page->input()->box()->clear();

        // Opens the first picture in the room and stops there, since one viewer is enough for the
        // shot.
        for (const service::ChatMessage &message : page->room().messages()) {
            if (message.isImage()) {
                resetTapGuard();
                page->openPhoto(message.id);
                break;
            }
        }
        settle(1200);
        ok = save(a.window, out.filePath(QStringLiteral("chat-photo-%1.png").arg(tag))) && ok;
        // Popping takes the viewer off and returns to the chat, which is then closed itself so
        // that the group can open.
        if (Navigator *nav = Navigator::of(page))
            nav->pop();
        settle(400);
        page->finish();
        settle(400);

        ChatPage *groupPage = nullptr;
        if (size.width() >= 900) {
            resetTapGuard();
            // The layout's pointers went out of scope with the block above, so the list and the
            // navigator are looked up again under the home body.
            runTask(openRoom(a.home->body()->findChild<DetailPane *>()->content(), a.chat.get(), group));
            settle(400);
            groupPage = qobject_cast<ChatPage *>(a.home->body()->findChild<Navigator *>()->top());
        } else {
            groupPage = a.open(group);
        }
        settle(800);
        diagnostics::runDetached(groupPage->showMembers());
        settle(1200);
        ok = save(a.window, out.filePath(QStringLiteral("chat-members-%1.png").arg(tag))) && ok;
        Overlay::topOf(groupPage)->dismiss();
        settle(300);
        // Closed before the next pass, which replaces the home body underneath.
        groupPage->finish();
        settle(400);
    }
    return ok ? 0 : 1;
}

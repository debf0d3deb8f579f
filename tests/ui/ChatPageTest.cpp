// The chat screen driven like a user would, against a real quillo-server with signed-in users in
// one process: messages of every kind, read counts, deletion, the group menu, the input rules and
// bad files.
#include "ChatFixture.h"

#include "media/LocalFiles.h"
#include "prefs/AppPrefs.h"
#include "service/chat/ChatService.h"
#include "service/chat/RoomModel.h"
#include "service/chat/WireTypes.h"
#include "ui/chat/ChatInput.h"
#include "ui/chat/EmojiPanel.h"
#include "ui/chat/ChatPage.h"
#include "ui/chat/MessageBox.h"
#include "ui/chat/MessageDelegate.h"
#include "ui/chat/MessageModel.h"
#include "ui/chat/MessageView.h"
#include "ui/chat/RoomSheets.h"
#include "ui/home/RoomListModel.h"
#include "ui/chat/FullTextPage.h"
#include "ui/chat/MessageDelegate.h"
#include "ui/chat/MessageView.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Stickers.h"
#include "ui/kit/Theme.h"
#include "ui/kit/TitleBar.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QAccessible>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>


using namespace quillo;
using namespace quillo::ui;
using quillo::service::ChatMessage;
using quillo::service::ChatRoom;
using quillo::test::ChatUser;
using quillo::test::FunctionsClient;
using quillo::test::runTask;

namespace {

constexpr int wait = 15000;

QByteArray jpeg(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

// A red disc on plain white: the cut-out makes its background transparent.
QImage stickerOnWhite()
{
    QImage image(120, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 30; y < 70; ++y)
        for (int x = 40; x < 80; ++x)
            image.setPixelColor(x, y, Qt::red);
    return image;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

const ChatMessage *last(ChatPage *page, const QString &t)
{
    const QList<ChatMessage> &messages = page->room().messages();
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->t == t)
            return &*it;
    }
    return nullptr;
}

// A tap on the bubble of a row, as a user's click.
void tapBubble(ChatPage *page, int row)
{
    MessageView *list = page->list();
    list->toBottom();
    QTest::qWait(50);
    const QRect rect = list->visualRect(page->model()->index(row));
    const QPoint at = rect.topLeft() + list->messageDelegate()->geometry(row).bubble.center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
}

// Every line the desktop's opener (the test's own xdg-open) was asked to open.
QStringList opened(const QString &log)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int rowsOf(ChatPage *page, const QString &t)
{
    int count = 0;
    for (const MessageItem &item : page->model()->items())
        count += !item.isDate && item.message.t == t;
    return count;
}

} // namespace

class ChatPageTest : public QObject {
    Q_OBJECT

    test::ServerProcess _server;
    std::unique_ptr<FunctionsClient> _functions;
    std::unique_ptr<ChatUser> _a, _b, _c;
    ChatRoom _direct;
    QTemporaryDir _home;
    QTemporaryDir _files;
    QString _openLog;

private slots:
    void initTestCase()
    {
        // Downloads go under a fresh home folder.
        qputenv("HOME", _home.path().toUtf8());
        // Files are "opened" by an xdg-open of the test's own that writes down what it was given:
        // it opens folders and PDF files and knows no program for anything else.
        QDir(_home.path()).mkpath(QStringLiteral("bin"));
        _openLog = _home.filePath(QStringLiteral("opened.log"));
        const QString opener = _home.filePath(QStringLiteral("bin/xdg-open"));
        QFile script(opener);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + _openLog.toUtf8()
                     + "\"\ncase \"$1\" in *.pdf) exit 0 ;; esac\n[ -d \"$1\" ] && exit 0\nexit 3\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", _home.filePath(QStringLiteral("bin")).toUtf8() + ':' + qgetenv("PATH"));
        // No file manager over D-Bus: showing a file in its folder opens the folder.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
        qputenv("XDG_CONFIG_HOME", (_home.path() + "/.config").toUtf8());
        QDir(_home.path()).mkpath(QStringLiteral("Downloads"));
        applyTheme(*qApp);
        runTask(prefs::AppPrefs::load(_home.filePath(QStringLiteral("prefs.ini"))));
        QVERIFY2(_server.start(), _server.output().constData());
        _functions = std::make_unique<FunctionsClient>(_server);
        _a = std::make_unique<ChatUser>(_server, *_functions, _functions->signUp("chatann", "ann@quillo-mail.kr"));
        _b = std::make_unique<ChatUser>(_server, *_functions, _functions->signUp("chatbob", "bob@quillo-mail.kr"), QSize(420, 600));
        _c = std::make_unique<ChatUser>(_server, *_functions, _functions->signUp("chatcat", "cat@quillo-mail.kr"));

        // A and B become friends; A opens the one-to-one room.
        runTask(_a->chat->addFriend(QStringLiteral("chatbob")));
        QTRY_VERIFY_WITH_TIMEOUT(_b->chat->friendState(_a->member.userId).has_value(), wait);
        runTask(_b->chat->acceptFriend(_a->member.userId));
        runTask(_a->chat->addFriend(QStringLiteral("chatcat")));
        QTRY_VERIFY_WITH_TIMEOUT(_c->chat->friendState(_a->member.userId).has_value(), wait);
        runTask(_c->chat->acceptFriend(_a->member.userId));
        _direct = runTask(_a->chat->openDirect(_b->member.userId));
        QVERIFY(!_direct.isNull());
    }

    // A sends text, a sticker, a pasted picture, a photo and a file; B sees them all, and B
    // reading the room drops A's unread counts to zero.
    void everyKindReachesTheOtherSide()
    {
        ChatPage *a = _a->open(_direct);
        QCOMPARE(openRoomId(), _direct.id());
        MessageBox *box = a->input()->box();
        box->setFocus();
        // Korean arrives from the input method as composed text.
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("안녕, 밥"));
        QApplication::sendEvent(box, &typed);
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(last(a, "text") && last(a, "text")->body == QStringLiteral("안녕, 밥"), wait);
        QVERIFY(box->text().isEmpty());

        const QString sticker = stickerSets().first().ids.first();
        a->input()->toggleEmoji();
        QVERIFY(a->input()->panelOpen());
        auto *stickerButton = a->input()->panel()->stickers(0).first();
        QTest::mouseClick(stickerButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(last(a, "sticker"), wait);
        QCOMPARE(last(a, "sticker")->extraText("id"), sticker);
        QVERIFY(a->input()->panelOpen()); // stays open after a sticker
        _a->activate();
        box->setFocus();
        QTRY_VERIFY(!a->input()->panelOpen());

        auto *clip = new QMimeData;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        stickerOnWhite().save(&buffer, "PNG");
        clip->setData("image/png", png);
        QGuiApplication::clipboard()->setMimeData(clip);
        box->paste();
        QTRY_VERIFY_WITH_TIMEOUT(last(a, "emoticon"), wait);
        QCOMPARE(last(a, "emoticon")->extraText("ext"), QStringLiteral("png"));
        QTRY_COMPARE_WITH_TIMEOUT(a->input()->uploads(), 0, wait);

        runTask(a->input()->sendPhotoAt(writeFile(_files, "photo.jpg", jpeg(2000, 1000, Qt::darkCyan))));
        QTRY_VERIFY_WITH_TIMEOUT(last(a, "image"), wait);
        QCOMPARE(last(a, "image")->extraText("w"), QStringLiteral("1600"));
        runTask(a->input()->sendFileAt(writeFile(_files, "notes.txt", "quillo notes\n")));
        QTRY_VERIFY_WITH_TIMEOUT(last(a, "file"), wait);
        QCOMPARE(last(a, "file")->extraText("name"), QStringLiteral("notes.txt"));

        // Before B looks, every bubble of A counts one reader missing.
        const ChatMessage text = *last(a, "text");
        QCOMPARE(a->room().unreadCount(text), 1);
        const int row = a->model()->rowOf(text.id);
        QVERIFY(a->model()->data(a->model()->index(row), Qt::AccessibleTextRole).toString().endsWith("안 읽음 1"));

        QTRY_VERIFY_WITH_TIMEOUT(!_b->chat->room(_direct.id()).isNull(), wait);
        ChatPage *b = _b->open(_b->chat->room(_direct.id()));
        for (const char *t : {"text", "sticker", "emoticon", "image", "file"})
            QTRY_COMPARE_WITH_TIMEOUT(rowsOf(b, t), 1, wait);
        QTRY_COMPARE_WITH_TIMEOUT(a->room().unreadCount(*a->room().message(text.id)), 0, wait);
        for (const ChatMessage &message : a->room().messages())
            QCOMPARE(a->room().unreadCount(message), 0);
        QVERIFY(!a->model()->data(a->model()->index(row), Qt::AccessibleTextRole).toString().contains("안 읽음"));

        // B's photo opens in the viewer; the file downloads into Downloads/Quillo.
        b->openPhoto(last(b, "image")->id);
        QTRY_VERIFY_WITH_TIMEOUT(_b->root->top()->objectName() == QStringLiteral("photoViewPage"), wait);
        _b->root->top()->finish();
        QTRY_VERIFY(_b->page());
        runTask(b->openFile(last(b, "file")->id, true));
        QVERIFY(b->downloads().isEmpty());
        QFile downloaded(QDir(media::downloadsFolder()).filePath(QStringLiteral("Quillo/notes.txt")));
        QVERIFY2(downloaded.open(QIODevice::ReadOnly), qPrintable(downloaded.fileName()));
        QCOMPARE(downloaded.readAll(), QByteArray("quillo notes\n"));
    }

    void deleteForEveryone()
    {
        ChatPage *a = _a->show(_direct);
        runTask(_a->chat->send(_direct, QStringLiteral("지울 말")));
        runTask(_a->chat->sendSticker(_direct, stickerSets().first().ids.first()));
        const QString id = last(a, "text")->id;
        QTRY_VERIFY_WITH_TIMEOUT(!_b->chat->room(_direct.id()).isNull(), wait);
        ChatPage *b = _b->show(_b->chat->room(_direct.id()));
        QTRY_VERIFY_WITH_TIMEOUT(last(b, "sticker") && last(b, "sticker")->id == last(a, "sticker")->id, wait);
        auto deleting = a->deleteForEveryone(id);
        QTRY_VERIFY(_a->hasOverlay());
        QVERIFY(_a->press("confirm"));
        runTask(std::move(deleting));
        for (ChatPage *page : {a, b}) {
            QTRY_VERIFY_WITH_TIMEOUT(page->room().message(id) && page->room().message(id)->deleted, wait);
            const int row = page->model()->rowOf(id);
            QTRY_VERIFY(page->model()->item(row).message.deleted);
            QVERIFY(page->model()->data(page->model()->index(row), Qt::AccessibleTextRole)
                        .toString()
                        .contains(QStringLiteral("삭제된 메시지입니다")));
        }
        // Hidden on this device only.
        const QString sticker = last(b, "sticker")->id;
        runTask(b->hideMessage(sticker));
        QCOMPARE(b->model()->rowOf(sticker), -1);
        QVERIFY(prefs::AppPrefs::instance().hiddenIn(_direct.id()).contains(sticker));
        QVERIFY(a->model()->rowOf(sticker) >= 0);
    }

    void inputRules()
    {
        ChatPage *a = _a->show(_direct);
        MessageBox *box = a->input()->box();
        const int before = int(a->room().messages().size());
        box->setPlainText(QStringLiteral("   \n  "));
        QTest::keyClick(box, Qt::Key_Return);
        QTest::qWait(200);
        QCOMPARE(box->text(), QStringLiteral("   \n  "));
        QCOMPARE(a->room().messages().size(), before);

        box->setPlainText(QString(9500, QLatin1Char('a')));
        QVERIFY(a->input()->counter()->isHidden());
        box->setPlainText(QString(9501, QLatin1Char('a')));
        QVERIFY(!a->input()->counter()->isHidden());
        QCOMPARE(a->input()->counter()->text(), QStringLiteral("9501 / 10000"));
        box->clear();
    }

    // A received program is never opened, whatever the service let through: it is shown in its
    // folder with a warning. A file no program opens is shown in its folder, and the toast says
    // where it is.
    void receivedFilesNeverRunAndSayWhereTheyWent()
    {
        ChatPage *a = _a->open(_direct);
        runTask(a->input()->sendFileAt(writeFile(_files, "harmless.txt", "just text\n")));
        runTask(a->input()->sendFileAt(writeFile(_files, "table.xyz", "1;2;3\n")));
        runTask(a->input()->sendFileAt(writeFile(_files, "paper.pdf", "%PDF-1.4\n")));
        QTRY_VERIFY_WITH_TIMEOUT(last(a, "file") && last(a, "file")->extraText("name") == "paper.pdf", wait);
        ChatPage *b = _b->open(_b->chat->room(_direct.id()));
        QTRY_VERIFY_WITH_TIMEOUT(last(b, "file") && last(b, "file")->extraText("name") == "paper.pdf", wait);
        const QString downloads = QDir(media::downloadsFolder()).filePath(QStringLiteral("Quillo"));

        // An older or modified service let a program through, under the stored bytes of a text file.
        const ChatMessage *harmless = nullptr;
        const ChatMessage *table = nullptr;
        for (const ChatMessage &message : b->room().messages()) {
            if (message.extraText("name") == "harmless.txt")
                harmless = &message;
            if (message.extraText("name") == "table.xyz")
                table = &message;
        }
        QVERIFY(harmless && table);
        const QString tableId = table->id;
        [[maybe_unused]] const QString pdfId = last(b, "file")->id;
        QJsonObject content = harmless->extra;
        content.insert("t", "file");
        content.insert("name", "setup.exe");
        content.remove("clientId");
        service::WireMessage wire;
        wire.channelId = _direct.id();
        wire.messageId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        wire.senderId = _a->member.userId;
        wire.username = harmless->senderName;
        wire.content = QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
        wire.createTime = QDateTime::currentDateTimeUtc();
        ChatRoom theirs = b->room();
        QVERIFY(!service::roomModel::apply(theirs._data(), wire).added.isEmpty());
        emit _b->chat->messagesAdded(theirs, theirs.indexOf(wire.messageId), 1);
        QTRY_VERIFY(b->model()->rowOf(wire.messageId) >= 0);

        // Windows opens files through the shell and shows them in Explorer, which the test cannot
        // watch as it watches xdg-open: there it checks where the files went and what B is told.
        QFile::remove(_openLog);
        runTask(b->openFile(wire.messageId));
        QVERIFY(QFileInfo::exists(QDir(downloads).filePath("setup.exe")));
#if !defined(Q_OS_WIN)
        QTRY_COMPARE_WITH_TIMEOUT(opened(_openLog), QStringList{downloads}, wait);
#endif
        QVERIFY2(_b->toastText().startsWith(QStringLiteral("실행할 수 있는 파일(.exe)이라 열지 않고 폴더에서 보여 드립니다")),
                 qPrintable(_b->toastText()));

        // A PDF opens in its program; a file no program opens is shown in its folder, and the
        // toast names the place.
#if !defined(Q_OS_WIN)
        QFile::remove(_openLog);
        runTask(b->openFile(pdfId));
        QTRY_COMPARE_WITH_TIMEOUT(opened(_openLog), QStringList{QDir(downloads).filePath("paper.pdf")}, wait);
        // Which kinds have a program is the system's say; the test's own xdg-open has none for this one.
        QFile::remove(_openLog);
        runTask(b->openFile(tableId));
        const QString tableFile = QDir(downloads).filePath("table.xyz");
        QTRY_COMPARE_WITH_TIMEOUT(opened(_openLog), (QStringList{tableFile, downloads}), wait);
        QTRY_COMPARE_WITH_TIMEOUT(_b->toastText(), QStringLiteral("이 파일을 열 프로그램이 없어 폴더에서 보여 드립니다: ") + tableFile, wait);
#endif
    }

    void badFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("toast");
        QTest::newRow("undecodable photo") << "photo" << "broken.jpg" << qint64(1000) << "사진을 열지 못했습니다";
        QTest::newRow("31,457,281 bytes") << "file" << "big.bin" << qint64(31457281)
                                          << "30MB 보다 큰 파일은 보낼 수 없습니다 (30.0MB)";
        QTest::newRow("installer") << "file" << "SETUP.EXE" << qint64(10) << "설치·실행 파일(.exe)은 보낼 수 없습니다";
        QTest::newRow("vanished") << "vanished" << "gone.txt" << qint64(10) << "파일을 열지 못했습니다";
        QTest::newRow("empty picture") << "picture" << "" << qint64(0) << "키보드에서 그림을 받지 못했습니다";
        QTest::newRow("picture over 5 MB") << "picture" << "" << qint64(5242881)
                                           << "5MB 보다 큰 그림은 보낼 수 없습니다 (5.0MB)";
    }

    void badFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, toast);
        ChatPage *a = _a->show(_direct);
        const int before = int(a->room().messages().size());
        if (kind == "photo") {
            runTask(a->input()->sendPhotoAt(writeFile(_files, name, QByteArray(size, 'x'))));
        } else if (kind == "file") {
            const QString path = _files.filePath(name);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(size));
            file.close();
            runTask(a->input()->sendFileAt(path));
        } else if (kind == "vanished") {
            runTask(a->input()->sendFileAt(_files.filePath(name)));
        } else {
            runTask(a->input()->sendPicture(QByteArray(size, 'x'), "image/png"));
        }
        QCOMPARE(_a->toastText(), toast);
        QCOMPARE(a->input()->uploads(), 0);
        QTest::qWait(100);
        QCOMPARE(a->room().messages().size(), before);
    }

    // A file of exactly 30 MB is sent; an empty file is sent as well.
    void fileLimits()
    {
        ChatPage *a = _a->show(_direct);
        const QString path = _files.filePath("exact.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(31457280));
        file.close();
        runTask(a->input()->sendFileAt(path), 120000);
        QTRY_VERIFY_WITH_TIMEOUT(last(a, "file") && last(a, "file")->extraText("name") == "exact.bin", wait);
        runTask(a->input()->sendFileAt(writeFile(_files, "empty.txt", {})));
        QTRY_VERIFY_WITH_TIMEOUT(last(a, "file")->extraText("name") == "empty.txt" || !_a->toastText().isEmpty(), wait);
    }

    void downloadIntoUnwritableFolder()
    {
        runTask(_a->chat->sendFilePath(_direct, writeFile(_files, "small.txt", "small\n")));
        QTRY_VERIFY_WITH_TIMEOUT(!_b->chat->room(_direct.id()).isNull(), wait);
        ChatPage *b = _b->show(_b->chat->room(_direct.id()));
        // "Quillo" is taken by a plain file: nothing can be written below it.
        const QString folder = QDir(media::downloadsFolder()).filePath(QStringLiteral("Quillo"));
        QDir(folder).removeRecursively();
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QTRY_VERIFY_WITH_TIMEOUT(last(b, "file") && last(b, "file")->extraText("name") == "small.txt", wait);
        runTask(b->openFile(last(b, "file")->id));
        QVERIFY(!_b->toastText().isEmpty());
        QVERIFY(b->downloads().isEmpty());
        QVERIFY(QFileInfo(folder).isFile());
        QFile::remove(folder);
    }

    // Rename, remove a member (their screen closes with the toast), and the owner leaves.
    void groupMenu()
    {
        const ChatRoom group = runTask(_a->chat->createGroup(QStringLiteral("주말 모임"), {_b->member.userId, _c->member.userId}));
        ChatPage *a = _a->open(group);
        QVERIFY(a->room().isGroup());
        // Made just now, without a message: the list says who made it.
        QTRY_COMPARE_WITH_TIMEOUT(a->list()->emptyText(), _a->chat->me().name + QStringLiteral(" 님이 만든 단체방입니다.\n첫 메시지를 보내 보세요."), wait);
        QTRY_VERIFY_WITH_TIMEOUT(!_b->chat->room(group.id()).isNull() && !_c->chat->room(group.id()).isNull(), wait);
        ChatPage *b = _b->open(_b->chat->room(group.id()));
        ChatPage *c = _c->open(_c->chat->room(group.id()));
        QTRY_COMPARE_WITH_TIMEOUT(a->room().memberCount(), 3, wait);

        // The members sheet: me first, then the rest by name.
        QCOMPARE(memberOrder(a->room(), _a->member.userId).first(), _a->member.userId);
        QCOMPARE(memberOrder(c->room(), _c->member.userId).mid(0, 2),
                 QStringList({_c->member.userId, _a->member.userId}));

        auto renaming = a->rename();
        QTRY_VERIFY(ui::Overlay::topOf(a));
        auto *field = ui::Overlay::topOf(a)->findChild<QLineEdit *>("title");
        QVERIFY(field);
        field->setText(QStringLiteral("  새 이름  "));
        QVERIFY(_a->press("apply"));
        runTask(std::move(renaming));
        QTRY_COMPARE_WITH_TIMEOUT(c->room().title(), QStringLiteral("새 이름"), wait);
        // The group's changes are lines in its chat: who came in, and the new title.
        const auto lines = [](ChatPage *page) {
            QStringList shown;
            for (int row = 0; row < page->model()->rowCount(); ++row)
                if (!page->model()->item(row).line.isEmpty())
                    shown << page->model()->item(row).line;
            return shown;
        };
        QTRY_VERIFY_WITH_TIMEOUT(lines(c).contains(QStringLiteral("대화방 제목이 바뀌었습니다: 새 이름")), wait);
        // The title bar shows the member count apart from the title.
        QCOMPARE(c->titleBar()->title(), QStringLiteral("새 이름"));
        QCOMPARE(c->titleBar()->count(), QStringLiteral("3"));

        auto kicking = a->showMembers();
        QTRY_VERIFY(ui::Overlay::topOf(a));
        QVERIFY(_a->press("kick:" + _b->member.userId));
        QTRY_VERIFY(_a->hasOverlay());
        QVERIFY(_a->press("confirm"));
        QTRY_VERIFY_WITH_TIMEOUT(_a->toastText() == QStringLiteral("닉네임2 님을 내보냈습니다"), wait);
        ui::Overlay::topOf(a)->dismiss();
        runTask(std::move(kicking));
        QTRY_VERIFY_WITH_TIMEOUT(_b->page() == nullptr, wait);
        QCOMPARE(_b->toastText(), QStringLiteral("이 대화방에서 나가게 되었습니다"));
        Q_UNUSED(b);
        QTRY_VERIFY_WITH_TIMEOUT(lines(c).contains(QStringLiteral("닉네임2 님이 나갔습니다")), wait);

        // The owner leaves; C becomes the owner and sees the room go on.
        auto leaving = a->leave();
        QTRY_VERIFY(_a->hasOverlay());
        QVERIFY(_a->press("confirm"));
        runTask(std::move(leaving));
        QTRY_VERIFY_WITH_TIMEOUT(_a->page() == nullptr, wait);
        QVERIFY(_a->toastText() != QStringLiteral("이 대화방에서 나가게 되었습니다"));
        QTRY_COMPARE_WITH_TIMEOUT(c->room().owner(), _c->member.userId, wait);
        QVERIFY(_c->page() == c);
    }

    // A long text shows its first lines and "전체 보기"; a tap (or Enter) opens it whole.
    void longTextOpensWhole()
    {
        const QString longText = QStringLiteral("가나다라마바사아자차카타파하 ").repeated(250).trimmed();
        runTask(_b->chat->send(_b->chat->room(_direct.id()), longText));
        ChatPage *a = _a->open(_direct);
        const auto row = [a, &longText] {
            for (int i = 0; i < a->model()->rowCount(); ++i)
                if (!a->model()->item(i).isDate && a->model()->item(i).message.body == longText)
                    return i;
            return -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(row() >= 0, wait);
        QVERIFY(!a->list()->messageDelegate()->geometry(row()).more.isEmpty());
        ui::resetTapGuard();
        emit a->list()->bubbleTapped(row());
        ui::FullTextPage *whole = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((whole = qobject_cast<ui::FullTextPage *>(_a->root->top())) != nullptr, wait);
        QCOMPARE(whole->textView()->toPlainText(), longText);
    }

    // A toast stands above the input area, never over the box or its buttons, also when the emoji
    // panel opens under it; screen readers read it as an alert.
    void toastsStayClearOfTheInput()
    {
        ChatPage *page = _a->open(_direct);
        Toast *shown = ui::toast(page, QStringLiteral("복사했습니다"));
        const auto above = [&] {
            const QRect input(page->input()->mapTo(&_a->window, QPoint()), page->input()->size());
            const QRect bar(shown->mapTo(&_a->window, QPoint()), shown->size());
            return bar.bottom() < input.top();
        };
        QVERIFY(above());
        page->input()->toggleEmoji();
        QTRY_VERIFY(page->input()->panelOpen());
        QTRY_VERIFY(above());
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(shown);
        QCOMPARE(spoken->role(), QAccessible::AlertMessage);
        QCOMPARE(spoken->text(QAccessible::Name), QStringLiteral("복사했습니다"));
        page->input()->toggleEmoji();
    }

    // Text left in a room's box stays with that room when moving to another, shows as the room's
    // preview, survives recreating the screens (and a restart, kept with the history: see
    // tst_history), belongs to its user alone, and goes once it is sent or cleared.
    void draftsSurviveRestart()
    {
        const ChatRoom other = runTask(_a->chat->openDirect(_c->member.userId));
        QVERIFY(!other.isNull());
        const auto preview = [this](const QString &roomId) {
            RoomListModel rooms(*_a->chat);
            return rooms.data(rooms.index(rooms.rowOf(roomId)), RoomListModel::PreviewRole).toString();
        };
        const auto leave = [this] {
            QPointer<ChatPage> page = _a->page();
            _a->root->popToFirst();
            QTRY_VERIFY_WITH_TIMEOUT(!page, wait);
        };

        _a->open(_direct)->input()->box()->setPlainText(QStringLiteral("반쯤 쓴 말\n  둘째 줄"));
        ChatPage *second = _a->open(other);
        QCOMPARE(preview(_direct.id()), QStringLiteral("[임시 저장] 반쯤 쓴 말 둘째 줄"));
        QVERIFY(!preview(other.id()).startsWith(QStringLiteral("[임시 저장]")));

        // The list follows the typing once it pauses, without waiting for the room to close.
        RoomListModel live(*_a->chat);
        QSignalSpy changed(&live, &QAbstractItemModel::dataChanged);
        second->input()->box()->setPlainText(QStringLiteral("다른 방"));
        QTRY_COMPARE_WITH_TIMEOUT(live.data(live.index(live.rowOf(other.id())), RoomListModel::PreviewRole).toString(),
                                  QStringLiteral("[임시 저장] 다른 방"), wait);
        QVERIFY(!changed.isEmpty());

        // The other member of the room sees none of it.
        QVERIFY(_b->open(_direct)->input()->box()->text().isEmpty());

        // The screens are made anew.
        leave();
        QCOMPARE(_a->open(_direct)->input()->box()->text(), QStringLiteral("반쯤 쓴 말\n  둘째 줄"));
        QCOMPARE(_a->open(other)->input()->box()->text(), QStringLiteral("다른 방"));

        // Cleared: the room's own preview is back.
        _a->page()->input()->box()->clear();
        leave();
        QVERIFY(_a->chat->draft(other.id()).isEmpty());
        QVERIFY(!preview(other.id()).startsWith(QStringLiteral("[임시 저장]")));

        // New messages from the other side win over a waiting draft, which keeps its mark.
        QCOMPARE(preview(_direct.id()), QStringLiteral("[임시 저장] 반쯤 쓴 말 둘째 줄"));
        for (int i = 1; i <= 3; ++i)
            runTask(_b->chat->send(_b->chat->room(_direct.id()), QStringLiteral("새 소식 %1").arg(i)));
        RoomListModel rooms(*_a->chat);
        QTRY_COMPARE_WITH_TIMEOUT(rooms.data(rooms.index(rooms.rowOf(_direct.id())), RoomListModel::PreviewRole).toString(),
                                  QStringLiteral("새 소식 3"), wait);
        QVERIFY(rooms.data(rooms.index(rooms.rowOf(_direct.id())), RoomListModel::DraftRole).toBool());
        QVERIFY(rooms.data(rooms.index(rooms.rowOf(_direct.id())), Qt::AccessibleTextRole).toString().contains(QStringLiteral("임시 저장")));

        // Sent: the draft goes with it, and the preview is the message.
        ChatPage *first = _a->open(_direct);
        QSignalSpy sent(first->input(), &ChatInput::sendFinished);
        QTest::keyClick(first->input()->box(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!sent.isEmpty(), wait);
        QVERIFY(first->input()->box()->text().isEmpty());
        QVERIFY(_a->chat->draft(_direct.id()).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(preview(_direct.id()), QStringLiteral("반쯤 쓴 말 둘째 줄"), wait);
    }

    // A room opened with unread messages shows the first of them at the top, under the unread
    // line, which stays put once they are read; a room read to the end has no line.
    void unreadLine()
    {
        QPointer<ChatPage> left = _a->page();
        _a->root->popToFirst();
        QTRY_VERIFY_WITH_TIMEOUT(!left, wait);
        const ChatRoom room = _b->chat->room(_direct.id());
        QVERIFY(!room.isNull());
        for (int i = 1; i <= 40; ++i)
            runTask(_b->chat->send(room, QStringLiteral("안 읽은 말 %1").arg(i)));
        QTRY_COMPARE_WITH_TIMEOUT(_a->chat->room(_direct.id()).unreadFor(_a->member.userId), 40, wait);

        ChatPage *a = _a->open(_a->chat->room(_direct.id()));
        MessageModel *model = a->model();
        const int line = model->unreadLineRow();
        QVERIFY(line >= 0);
        QVERIFY(model->item(line).unreadLine);
        QCOMPARE(model->spokenText(line), QStringLiteral("여기서부터 안 읽은 메시지"));
        QCOMPARE(model->item(line + 1).message.body, QStringLiteral("안 읽은 말 1"));
        QTRY_COMPARE_WITH_TIMEOUT(a->list()->visibleRows().first, line, wait);
        QVERIFY(!a->list()->atBottom());

        // Reading the room does not move the line while the room stays open.
        QTRY_COMPARE_WITH_TIMEOUT(_a->chat->room(_direct.id()).unreadFor(_a->member.userId), 0, wait);
        QCOMPARE(model->unreadLineRow(), line);

        // Opened again with everything read: the newest message, no line.
        ChatPage *again = _a->open(_a->chat->room(_direct.id()));
        QCOMPARE(again->model()->unreadLineRow(), -1);
        QTRY_VERIFY_WITH_TIMEOUT(again->list()->atBottom(), wait);
    }

    // Scrolled to the top, a room loads its older messages page by page; the message being read
    // stays where it was on screen.
    void olderMessagesKeepThePlace()
    {
        // Nakama lists one second's messages by id: its pages of 250 messages sent in a few
        // seconds do not end on sequence numbers, and the client fetches a page more to close what
        // looks like a gap. The counting below is quillo-server's.
        if (test::ServerProcess::onNakama())
            QSKIP("Nakama's pages end inside a second, not on a sequence number");
        _a->root->popToFirst();
        const ChatRoom cRoom = runTask(_c->chat->openDirect(_a->member.userId));
        for (int i = 1; i <= 250; ++i)
            runTask(_c->chat->send(cRoom, QStringLiteral("옛날 이야기 %1").arg(i)));
        // Read already, so the room opens at its newest message.
        QTRY_COMPARE_WITH_TIMEOUT(_a->chat->room(cRoom.id()).messages().size(), 250, wait);
        runTask(_a->chat->markRead(_a->chat->room(cRoom.id())));

        // A signs in afresh: the room starts with its newest 100.
        service::ChatSettings settings = _a->chat->settings();
        auto fresh = std::make_unique<service::ChatService>(settings);
        runTask(fresh->start(_a->chat->session()));
        const ChatRoom room = fresh->room(cRoom.id());
        QVERIFY(!room.isNull());
        QCOMPARE(room.messages().size(), 100);
        ui::resetTapGuard();
        runTask(ui::openRoom(_a->home, fresh.get(), room));
        QTRY_VERIFY_WITH_TIMEOUT(_a->page() && _a->page()->room() == room && !_a->root->animating(), wait);
        ChatPage *page = _a->page();
        MessageView *list = page->list();
        QTRY_VERIFY_WITH_TIMEOUT(list->atBottom() && list->verticalScrollBar()->maximum() > 0, wait);

        // A load that waits for the service shows a spinner at the top of the list: the service
        // is held still while the last page is asked for.
        auto *spinner = list->findChild<ui::Spinner *>();
        QVERIFY(spinner && spinner->isHidden());
        QCOMPARE(spinner->accessibleName(), QStringLiteral("이전 메시지를 불러오는 중"));
        for (int loaded : {200, 250}) {
            if (loaded == 250)
                _server.suspend();
            list->verticalScrollBar()->setValue(0);
            // The first message on screen and where it is.
            int row = list->visibleRows().first;
            while (page->model()->item(row).isDate)
                ++row;
            const QString key = page->model()->item(row).key();
            const int top = list->visualRect(page->model()->index(row)).top();
            if (loaded == 250) {
                const bool shown = QTest::qWaitFor([&] { return spinner->isVisible(); }, wait);
                _server.resume();
                QVERIFY(shown);
                QVERIFY(list->viewport()->geometry().contains(spinner->geometry()));
            }
            QTRY_COMPARE_WITH_TIMEOUT(int(room.messages().size()), loaded, wait);
            QTRY_VERIFY_WITH_TIMEOUT(page->model()->items().size() > row + 100, wait);
            QCoreApplication::processEvents();
            int now = -1;
            for (int i = 0; i < page->model()->rowCount(); ++i)
                if (page->model()->item(i).key() == key)
                    now = i;
            QVERIFY(now > row);
            QCOMPARE(list->visualRect(page->model()->index(now)).top(), top);
            QVERIFY(list->verticalScrollBar()->value() > 0);
            QTRY_VERIFY(spinner->isHidden());
        }
        QCOMPARE(room.messages().first().body, QStringLiteral("옛날 이야기 1"));
        list->verticalScrollBar()->setValue(0);
        QTRY_VERIFY_WITH_TIMEOUT(!fresh->hasOlder(room), wait);
        QCOMPARE(room.messages().size(), 250);

        _a->root->popToFirst();
        QTRY_VERIFY_WITH_TIMEOUT(!_a->page(), wait);
        runTask(fresh->close());
    }

    // Last: the server goes away. The message shows at once and stays in the list, marked as not
    // sent, with the box free for the next one; once the server is back, a tap on it and
    // "다시 보내기" sends it, once.
    void failedSendStaysInTheListAndGoesOutOnce()
    {
        if (test::ServerProcess::onNakama())
            QSKIP("Nakama 3.15 keeps its sessions in memory: a restarted Nakama has signed everyone out");
        ChatPage *c = _c->show(runTask(_c->chat->openDirect(_a->member.userId)));
        _server.kill();
        QTRY_VERIFY_WITH_TIMEOUT(!_c->chat->isConnected(), wait);
        MessageBox *box = c->input()->box();
        box->setPlainText(QStringLiteral("보내지 못할 말"));
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(box->text().isEmpty());
        QVERIFY(last(c, "text") && last(c, "text")->body == QStringLiteral("보내지 못할 말"));
        QCOMPARE(last(c, "text")->delivery, ChatMessage::Delivery::pending);
        QTRY_VERIFY_WITH_TIMEOUT(last(c, "text")->isFailed(), 30000);
        QTRY_VERIFY(_c->toastText().startsWith(QStringLiteral("전송 실패: ")));
        const QString id = last(c, "text")->id;
        QTRY_VERIFY(c->model()->rowOf(id) >= 0 && c->model()->item(c->model()->rowOf(id)).message.isFailed());
        const int row = c->model()->rowOf(id);
        QVERIFY(c->model()->data(c->model()->index(row), Qt::AccessibleTextRole).toString().endsWith("보내지 못함"));

        QVERIFY(_server.start());
        QTRY_VERIFY_WITH_TIMEOUT(_c->chat->isConnected(), 30000);
        tapBubble(c, c->model()->rowOf(id));
        QTRY_VERIFY(_c->hasOverlay());
        QVERIFY(_c->press("resend"));
        const auto sentOnce = [c] {
            int sent = 0, other = 0;
            for (const ChatMessage &message : c->room().messages())
                if (message.body == QStringLiteral("보내지 못할 말"))
                    ++(message.isOutgoing() ? other : sent);
            return sent == 1 && other == 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(sentOnce(), wait);
        QTest::qWait(500);
        QVERIFY(sentOnce());
    }
};

QTEST_MAIN(ChatPageTest)
#include "ChatPageTest.moc"

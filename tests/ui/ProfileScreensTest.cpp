// The profile screens against a real quillo-server with two signed-in users: every field changed
// in the editor and seen by the friend, a stock character and an own cropped photo, the status
// icon, the server's refusals where the screens put them, block and unblock, and the friend's
// page following presence and opening the one-to-one room.
#include "ScreenUser.h"
#include "Accessible.h"
#include "service/CharacterCatalog.h"
#include "Fixtures.h"

#include "diagnostics/Diagnostics.h"
#include "prefs/AppPrefs.h"
#include "service/AppAuth.h"
#include "service/CharacterCatalog.h"
#include "service/SecureStore.h"
#include "service/ServerError.h"
#include "ui/chat/ChatPage.h"
#include "ui/kit/ActionRow.h"
#include "ui/kit/CharacterAvatar.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/TextField.h"
#include "ui/kit/Theme.h"
#include "ui/kit/TitleBar.h"
#include "ui/profile/AvatarCropPage.h"
#include "ui/profile/AvatarPhoto.h"
#include "ui/profile/BubbleColorPicker.h"
#include "ui/profile/CharacterSheet.h"
#include "ui/profile/CropSquare.h"
#include "ui/profile/FriendProfilePage.h"
#include "ui/profile/MyProfileView.h"
#include "ui/profile/ProfileEditPage.h"
#include "ui/settings/BlockedPage.h"
#include "ui/settings/SettingsView.h"

#include <QAction>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QTemporaryDir>

#include <QCoroNetworkReply>

using namespace quillo;
using namespace quillo::test;
using namespace quillo::ui;
using service::ChatService;

namespace {

// Milliseconds, an upper limit and not a fixed delay, meant for steps that go through the server.
// The QTRY macros without a timeout keep QTest's own five seconds.
constexpr int wait = 15000;

// Takes the wording from the error class itself, so the tests check which refusal is shown without
// repeating its text.
QString errorOf(const char *code)
{
    return service::ServerError(QString::fromLatin1(code), {}, {}).message();
}

// Korean and emoji arrive the way an input method commits them.
void type(QWidget *input, const QString &text)
{
    // The commit adds to what the field already holds, so callers clear the field first.
    input->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(input, &commit);
}

QByteArray download(const QUrl &url)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    // qWaitFor runs the event loop, which the reply needs to make any progress; a plain sleep
    // would never see it finish.
    QTest::qWaitFor([reply] { return reply->isFinished(); }, wait);
    // A network error gives an empty array, which then fails the caller's check for a JPEG start.
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return body;
}

} // namespace

// The server and both users last for the whole run, and QTest runs the slots in the order they are
// declared. Tests therefore meet the data earlier ones left, such as A's changed name. cleanup()
// puts the screens back but not the data, so a test that ends the friendship has to restore it.
class ProfileScreensTest : public QObject {
    Q_OBJECT

    ServerProcess _server{{QStringLiteral("--avatar-day-limit"), QStringLiteral("2")}};
    // Members are destroyed from last to first, so the users and this client go before the server
    // process they were made with.
    std::unique_ptr<FunctionsClient> _functions;
    std::unique_ptr<ScreenUser> _a, _b;
    QTemporaryDir _home;

    // A's own profile tab in A's home page.
    MyProfileView *myProfile()
    {
        // Uses the view the home page already has and builds one only if there is none. A test can
        // so keep its pointer while openEditor() calls this again.
        auto *view = _a->home->findChild<MyProfileView *>();
        if (!view) {
            view = new MyProfileView(*_a->chat, [](int) {});
            _a->home->setBody(view);
            QTest::qWaitFor([view] { return view->isVisible(); }, wait);
        }
        return view;
    }

    // Opens the editor through the profile's own button, as a user does. The result is null if the
    // editor has not come up in time.
    ProfileEditPage *openEditor()
    {
        resetTapGuard();
        MyProfileView *view = myProfile();
        QTest::mouseClick(view->editButton(), Qt::LeftButton);
        // Being on top is not enough: callers should start with a page that has finished its
        // animation.
        QTest::qWaitFor([this] { return qobject_cast<ProfileEditPage *>(_a->root->top()) && !_a->root->animating(); }, wait);
        return qobject_cast<ProfileEditPage *>(_a->root->top());
    }

    // Brings a user's window back to the home page from wherever a test stopped, even halfway
    // through a dialog.
    void backHome(ScreenUser &user)
    {
        user.root->popToFirst();
        QTest::qWaitFor([&user] { return user.root->depth() == 1 && !user.root->animating(); }, wait);
        // Overlays can lie on top of each other, so they are dismissed until none is left. The
        // loop needs dismiss() to take an overlay out of topOf(), or it would not end.
        while (Overlay *overlay = Overlay::topOf(user.root))
            overlay->dismiss();
        resetTapGuard();
    }

    // B's view of A after B reloads the friend list.
    service::Person seenByB()
    {
        // Reloading asks the server, so the comparison shows what was really stored and passed on,
        // not what A's side believes.
        runTask(_b->chat->loadFriends());
        for (const service::FriendEntry &entry : _b->chat->friends())
            if (entry.person.id == _a->member.userId)
                return entry.person;
        // If A is not among B's friends the result is a default Person, so comparisons with real
        // values fail instead of crashing.
        return {};
    }

private slots:
    void initTestCase()
    {
        // Set before anything is loaded, so that files looked up under the home directory land in
        // the temporary one and not in the developer's own.
        qputenv("HOME", _home.path().toUtf8());
        applyTheme(*qApp);
        runTask(prefs::AppPrefs::load(_home.filePath(QStringLiteral("prefs.ini"))));
        // The sheet's tiles are later compared with the catalog's descriptions, so the catalog
        // must be loaded first.
        runTask(service::CharacterCatalog::instance().loadBundled());
        // If the server does not start, its own output becomes the failure message.
        QVERIFY2(_server.start(), _server.output().constData());
        _functions = std::make_unique<FunctionsClient>(_server);
        _a = std::make_unique<ScreenUser>(_server, _functions->signUp("profann", "pann@quillo-mail.kr"));
        _b = std::make_unique<ScreenUser>(_server, _functions->signUp("profbob", "pbob@quillo-mail.kr"), QSize(420, 600));
        runTask(_a->chat->addFriend(QStringLiteral("profbob")));
        // Adding a friend is only a request. B has to have received it before accepting, and A has
        // to learn of the acceptance before the tests begin.
        QTRY_VERIFY_WITH_TIMEOUT(_b->chat->friendState(_a->member.userId).has_value(), wait);
        runTask(_b->chat->acceptFriend(_a->member.userId));
        QTRY_VERIFY_WITH_TIMEOUT(_a->chat->friendState(_b->member.userId) == service::FriendState::friend_, wait);
    }

    // Runs after each test, failed ones too, so a page or dialog left open does not spoil the next
    // test.
    void cleanup()
    {
        setAvatarFileChooser({});
        backHome(*_a);
        backHome(*_b);
    }

    void editorChangesEveryFieldAndTheFriendSeesIt()
    {
        MyProfileView *view = myProfile();
        ProfileEditPage *editor = openEditor();
        QVERIFY(editor);
        QCOMPARE(editor->nickname()->text(), _a->chat->me().name);

        // A stock character from the sheet, of the "여자" kind.
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("changeAvatar")), Qt::LeftButton);
        // The sheet comes up as an overlay on the editor, so it is looked for there and not on the
        // page stack.
        QTRY_VERIFY(Overlay::topOf(editor));
        auto *sheet = Overlay::topOf(editor)->findChild<CharacterSheet *>();
        QVERIFY(sheet);
        QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("kind_F")), Qt::LeftButton);
        // The characters of the chosen kind may have to load first; the shown codes mean nothing
        // before that.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->loading(), wait);
        QVERIFY(!sheet->offline());
        QVERIFY(!sheet->shownCodes().isEmpty());
        const QString character = sheet->shownCodes().last();
        QVERIFY(character.startsWith(QLatin1Char('C')));
        // A tile's object name is its character code, which is how the test finds the one it
        // wants.
        auto *tile = sheet->findChild<QAbstractButton *>(character);
        QVERIFY(tile);
        // Read by what it shows, not by its code.
        QVERIFY2(!tile->accessibleName().contains(character), qPrintable(tile->accessibleName()));
        QVERIFY(tile->accessibleName().startsWith(service::CharacterCatalog::instance().describe(character)));
        QTest::mouseClick(tile, Qt::LeftButton);
        // The click on the tile hands the code to the editor. Nothing is saved yet; that happens
        // with the action in the title bar.
        QTRY_COMPARE(editor->avatar(), character);

        editor->nickname()->input()->clear();
        // The blanks at both ends are there to be trimmed: the saved name is "새 이름".
        type(editor->nickname()->input(), QStringLiteral("  새 이름  "));
        editor->status()->input()->clear();
        // Runs of tabs and spaces shrink to one space and the ends are trimmed, so this is saved
        // as "오늘은 맑음 😀".
        type(editor->status()->input(), QStringLiteral("  오늘은\t\t맑음   😀 "));
        QAbstractButton *pink = nullptr;
        // The palette's buttons are told apart by their accessible name, which contains the colour
        // value.
        for (QAbstractButton *button : editor->picker()->findChildren<QAbstractButton *>())
            if (button->accessibleName() == QStringLiteral("말풍선 색 #D9508C"))
                pink = button;
        QVERIFY(pink);
        QTest::mouseClick(pink, Qt::LeftButton);
        QCOMPARE(editor->bubble(), QStringLiteral("#D9508C"));
        // The chosen colour is marked in the palette, for the eye and for screen readers.
        for (QAbstractButton *button : editor->picker()->findChildren<QAbstractButton *>()) {
            // The prefix leaves out buttons of the picker that are not fixed colours. Among the
            // rest, pink must be checked and the others must not be.
            if (button->accessibleName().startsWith(QStringLiteral("말풍선 색 #")))
                QCOMPARE(accessibleChecked(button), button == pink);
        }

        QTest::mouseClick(editor->findChild<BarAction *>(), Qt::LeftButton);
        // The editor closes by itself after a successful save, so a depth of 1 means the server
        // has accepted the change.
        QTRY_VERIFY_WITH_TIMEOUT(_a->root->depth() == 1, wait);
        QTRY_COMPARE(_a->toastText(), QStringLiteral("프로필을 저장했습니다"));
        const service::Person me = _a->chat->me();
        QCOMPARE(me.name, QStringLiteral("새 이름"));
        QCOMPARE(me.status, QStringLiteral("오늘은 맑음 😀"));
        QCOMPARE(me.bubble, QStringLiteral("#D9508C"));
        QCOMPARE(me.avatar, character);
        // The view was fetched before the edit, so this shows that an existing view follows the
        // change without being rebuilt.
        QCOMPARE(view->findChild<ElidedLabel *>(QStringLiteral("statusMessage"))->text(), me.status);
        // The invitation to write a status gives way as soon as there is one.
        QVERIFY(!view->addStatusButton()->isVisible());

        const service::Person seen = seenByB();
        QCOMPARE(seen.name, me.name);
        QCOMPARE(seen.status, me.status);
        QCOMPARE(seen.bubble, me.bubble);
        QCOMPARE(seen.avatar, me.avatar);
        // And in their room.
        service::ChatRoom room = runTask(_b->chat->openDirect(_a->member.userId));
        // The room has its own map of people, so the new name has to arrive there as well as in
        // the friend list.
        runTask(_b->chat->syncRooms());
        QTRY_COMPARE_WITH_TIMEOUT(room.people().value(_a->member.userId).name, me.name, wait);
        QCOMPARE(room.people().value(_a->member.userId).bubble, me.bubble);

        // A status of blanks only is saved as empty and brings back the invitation to write one.
        editor = openEditor();
        editor->status()->setText(QStringLiteral("   "));
        QTest::mouseClick(editor->findChild<BarAction *>(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(_a->root->depth() == 1, wait);
        // Three blanks trim to nothing, and the empty text is a valid status that clears the old
        // one.
        QCOMPARE(_a->chat->me().status, QString());
        QTRY_VERIFY(view->addStatusButton()->isVisible());
        QCOMPARE(seenByB().status, QString());
    }

    void nicknameIsCheckedBeforeAnyRequest_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("one character") << QStringLiteral("가");
        QTest::newRow("only spaces") << QStringLiteral("      ");
        // Five characters are typed but one is left after trimming, so the length has to be
        // counted after the blanks are gone.
        QTest::newRow("one character in spaces") << QStringLiteral("  a  ");
    }

    void nicknameIsCheckedBeforeAnyRequest()
    {
        ProfileEditPage *editor = openEditor();
        const QString before = _a->chat->me().name;
        QFETCH(QString, typed);
        editor->nickname()->input()->clear();
        type(editor->nickname()->input(), typed);
        QTest::mouseClick(editor->findChild<BarAction *>(), Qt::LeftButton);
        // Checked right after the click, without waiting: the message must already be there and
        // the editor must not be busy, which shows that no request was started.
        QCOMPARE(editor->errorText(), errorOf("BAD_NICKNAME"));
        QVERIFY(!editor->busy());
        QCOMPARE(_a->root->top(), editor);
        QCOMPARE(_a->chat->me().name, before);
    }

    void nicknameInputCountsWhatTheUserSees()
    {
        ProfileEditPage *editor = openEditor();
        editor->nickname()->input()->clear();
        type(editor->nickname()->input(), QStringLiteral("가나다라마바사아자차카타파하"));
        // Fourteen syllables go in at once and the first twelve stay, so a long commit is cut and
        // not refused as a whole.
        QCOMPARE(editor->nickname()->text(), QStringLiteral("가나다라마바사아자차카타"));
        // A thumb with a skin tone is two code points and four UTF-16 units. Two of them are eight
        // units but count as 2 characters.
        QCOMPARE(TextField::characterCount(QStringLiteral("👍🏽👍🏽")), 2);
    }

    void serverRefusalsShowUnderTheForm_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("code");
        // An invisible direction mark passes the length check here; the server refuses it.
        QTest::newRow("nickname") << "nickname" << QStringLiteral("이름\u202E반대") << "BAD_NICKNAME";
        // Thirty emoji are thirty characters on screen but sixty code units to the server.
        QTest::newRow("status") << "status" << QString(30, QChar()).replace(QChar(), QStringLiteral("😀")) << "BAD_STATUS";
        QTest::newRow("avatar") << "avatar" << QStringLiteral("Z999") << "BAD_AVATAR";
        // Five digits after the # where a colour of this form has six.
        QTest::newRow("bubble") << "bubble" << QStringLiteral("#12345") << "BAD_BUBBLE";
    }

    void serverRefusalsShowUnderTheForm()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, code);
        const service::Person before = _a->chat->me();
        ProfileEditPage *editor = openEditor();
        // One field gets the bad value and the others keep what the profile already had, so the
        // refusal can be traced to that field.
        if (field == QLatin1String("nickname"))
            editor->nickname()->setText(value);
        else if (field == QLatin1String("status"))
            editor->status()->setText(value);
        else if (field == QLatin1String("avatar"))
            editor->setAvatar(value);
        else
            editor->setBubble(value);
        QTest::mouseClick(editor->findChild<BarAction *>(), Qt::LeftButton);
        // Both halves matter: not being busy would also be true if nothing had been sent, and the
        // message shows that the answer has come.
        QTRY_VERIFY_WITH_TIMEOUT(!editor->busy() && !editor->errorText().isEmpty(), wait);
        QCOMPARE(editor->errorText(), errorOf(code.toLatin1()));
        // The editor stays open with what the user typed.
        QCOMPARE(_a->root->top(), editor);
        if (field == QLatin1String("status"))
            QCOMPARE(editor->status()->text(), value);
        // Compares the whole person, so a partly applied change would be noticed too.
        QCOMPARE(_a->chat->me(), before);
    }

    void statusIconFromTheMenu()
    {
        MyProfileView *view = myProfile();
        StatusMenuButton *button = view->statusButton();
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(button->menuOpen());
        QAction *meal = nullptr;
        // The menu entries carry their key as data, so the test does not depend on the label shown
        // to the user.
        for (QAction *entry : button->entries())
            if (entry->data().toString() == QLatin1String("meal"))
                meal = entry;
        QVERIFY(meal);
        meal->trigger();
        // Busy at once, before any answer: the button is disabled meanwhile, so a second change
        // cannot be started from it.
        QVERIFY(view->statusBusy());
        QVERIFY(!button->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!view->statusBusy(), wait);
        QCOMPARE(_a->chat->me().statusIcon, QStringLiteral("meal"));
        QCOMPARE(button->currentKey(), QStringLiteral("meal"));
        QCOMPARE(seenByB().statusIcon, QStringLiteral("meal"));

        // The same key again sends nothing; a key the server does not know is refused in a toast.
        view->_setStatusIcon(QStringLiteral("meal"));
        // No waiting here, because with an unchanged key the view must not become busy at all.
        QVERIFY(!view->statusBusy());
        view->_setStatusIcon(QStringLiteral("dancing"));
        QTRY_VERIFY_WITH_TIMEOUT(!view->statusBusy(), wait);
        QTRY_COMPARE(_a->toastText(), errorOf("BAD_STATUS_ICON"));
        // The refused key leaves the earlier choice in place.
        QCOMPARE(_a->chat->me().statusIcon, QStringLiteral("meal"));
    }

    // The own photo: picked, cropped, uploaded as a 384 × 384 JPEG of exactly the visible square,
    // saved as the avatar and shown to the friend. The day limit refuses the third upload.
    void ownPhotoBecomesTheAvatar()
    {
        // Red grows with x and green with y, so a pixel's colour tells where in the picture it
        // came from. A crop taken from the wrong place would show in the colours.
        QImage picture(1200, 900, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(255 * x / 1199, 255 * y / 899, 60));
        const QString path = _home.filePath(QStringLiteral("me.png"));
        QVERIFY(picture.save(path));
        // Stands in for the file dialog, which a test could not operate. The path is captured by
        // value because the chooser is kept beyond this line.
        setAvatarFileChooser([path](QWidget *) { return path; });

        // The server was started with a limit of two avatars a day, so rounds 1 and 2 go all the
        // way and round 3 must be refused.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            ProfileEditPage *editor = openEditor();
            QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("changeAvatar")), Qt::LeftButton);
            QTRY_VERIFY(Overlay::topOf(editor));
            auto *sheet = Overlay::topOf(editor)->findChild<CharacterSheet *>();
            QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("photoChip")), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<AvatarCropPage *>(_a->root->top()), wait);
            auto *crop = static_cast<AvatarCropPage *>(_a->root->top());
            QTRY_VERIFY(!_a->root->animating());
            crop->square()->setFocus();
            // One step of zoom and one step to the left, so that the visible square is neither the
            // full height nor centred and a default crop would not pass.
            QTest::keyClick(crop->square(), Qt::Key_Plus);
            QTest::keyClick(crop->square(), Qt::Key_Left);
            // Read before the click, while the crop page is still open; it is the visible square
            // in the source picture's pixels.
            const QRectF shown = crop->visibleSource();
            QTest::mouseClick(crop->findChild<BarAction *>(), Qt::LeftButton);
            if (attempt == 3) {
                QTRY_COMPARE_WITH_TIMEOUT(_a->toastText(), QStringLiteral("사진을 쓰지 못했습니다: ") + errorOf("AVATAR_DAY_LIMIT"), wait);
                // After the refusal the editor must show either no photo or the one already saved,
                // not the one that failed.
                QVERIFY(!service::isPhotoAvatar(editor->avatar()) || editor->avatar() == _a->chat->me().avatar);
                break;
            }
            // In round 2 the editor opens with the photo of round 1, so being a photo is not
            // enough; the code must also differ from the saved one.
            QTRY_VERIFY_WITH_TIMEOUT(service::isPhotoAvatar(editor->avatar()) && editor->avatar() != _a->chat->me().avatar, wait);
            QTRY_COMPARE(_a->root->top(), editor);
            QTest::mouseClick(editor->findChild<BarAction *>(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(_a->root->depth() == 1, wait);
            const QString code = _a->chat->me().avatar;
            QVERIFY(service::isPhotoAvatar(code));
            QCOMPARE(seenByB().avatar, code);

            // Fetches the stored file itself. Its name is the avatar code without the first two
            // characters, plus .jpg.
            const QByteArray stored = download(QUrl(_server.baseUrl().toString(QUrl::StripTrailingSlash)
                                                    + QStringLiteral("/avatars/") + code.mid(2) + QStringLiteral(".jpg")));
            // These three bytes begin a JPEG file, so the picture was converted although a PNG was
            // chosen.
            QVERIFY(stored.startsWith("\xFF\xD8\xFF"));
            const QImage got = QImage::fromData(stored).convertToFormat(QImage::Format_RGB32);
            QCOMPARE(got.size(), QSize(384, 384));
            // '+' then '←' from the centred square: the picture's own pixels under the square.
            QImage expected(384, 384, QImage::Format_RGB32);
            // Scales the visible square of the original up or down to the full 384 pixels, as the
            // crop should have done. The painter is a temporary and ends with this statement, so
            // the image can be read afterwards.
            QPainter(&expected).drawImage(QRectF(0, 0, 384, 384), picture, shown);
            double difference = 0;
            // Samples at 8, 24, … 376 give 24 steps each way, so 576 points with two colour
            // channels each; that is the 2 * 24 * 24 of the division.
            for (int y = 8; y < 384; y += 16)
                for (int x = 8; x < 384; x += 16)
                    difference += qAbs(qRed(got.pixel(x, y)) - qRed(expected.pixel(x, y)))
                                  + qAbs(qGreen(got.pixel(x, y)) - qGreen(expected.pixel(x, y)));
            difference /= 2 * 24 * 24;
            // An average difference below 5 out of 255 leaves room for JPEG loss and scaling.
            QVERIFY2(difference < 5, qPrintable(QString::number(difference)));
            // The square starts as wide as the shorter side, 900, and one step of zoom divides
            // that by 1.2, which makes 750 source pixels.
            QVERIFY(qAbs(shown.width() - 900 / 1.2) < 1);
        }
    }

    void blockAndUnblockFromTheProfileAndTheList()
    {
        const QString bob = _b->member.userId;
        service::Person person;
        for (const service::FriendEntry &entry : _a->chat->friends())
            if (entry.person.id == bob)
                person = entry.person;
        auto *profile = new FriendProfilePage(*_a->chat, person);
        diagnostics::runDetached(_a->root->push(profile, false));
        QTRY_VERIFY(!_a->root->animating());
        // Looks the button up anew on each call, because the labels change between blocking and
        // unblocking. Null means there is no such button, which lets the QTRY checks wait for one
        // to appear.
        auto action = [profile](const QString &label) -> QPushButton * {
            for (QPushButton *button : profile->actions())
                if (button->text() == label)
                    return button;
            return nullptr;
        };
        QVERIFY(action(QStringLiteral("친구 삭제")));
        // The button must also have been given a size, because a click is aimed at its middle.
        QTRY_VERIFY(action(QStringLiteral("차단"))->isVisible() && !action(QStringLiteral("차단"))->rect().isEmpty());
        QTest::mouseClick(action(QStringLiteral("차단")), Qt::LeftButton);
        QTRY_VERIFY(Overlay::topOf(profile));
        // Blocking takes effect only after the confirmation; unblocking below happens straight
        // from its button.
        QVERIFY(_a->press(QStringLiteral("confirm")));
        QTRY_VERIFY_WITH_TIMEOUT(action(QStringLiteral("차단 해제")), wait);
        QCOMPARE(_a->chat->blocked().size(), 1);
        QCOMPARE(_a->toastText(), _b->chat->me().name + QStringLiteral(" 님을 차단했습니다"));

        // Unblocked from the profile, blocked again, then unblocked from the settings list.
        QTest::mouseClick(action(QStringLiteral("차단 해제")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(action(QStringLiteral("차단")), wait);
        QVERIFY(_a->chat->blocked().isEmpty());
        QTest::mouseClick(action(QStringLiteral("차단")), Qt::LeftButton);
        QTRY_VERIFY(Overlay::topOf(profile));
        QVERIFY(_a->press(QStringLiteral("confirm")));
        QTRY_VERIFY_WITH_TIMEOUT(action(QStringLiteral("차단 해제")), wait);
        backHome(*_a);

        // The settings view needs an account object. The memory store keeps its data in this
        // process, so the system's key store is not touched.
        auto auth = runTask(service::AppAuth::open(std::make_shared<service::MemoryStore>(),
                                                   _server.baseUrl().toString(QUrl::StripTrailingSlash), _server.serverKey()));
        auto *settings = new SettingsView(*_a->chat, *auth);
        _a->home->setBody(settings);
        QTRY_VERIFY(settings->isVisible());
        // The entry shows how many people are blocked, here one, and goes back to an empty
        // subtitle when nobody is.
        QCOMPARE(settings->entry(QStringLiteral("차단한 사용자"))->subtitle(), QStringLiteral("1명"));
        QTest::mouseClick(settings->entry(QStringLiteral("차단한 사용자")), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<BlockedPage *>(_a->root->top()));
        auto *blocked = static_cast<BlockedPage *>(_a->root->top());
        // The button is asked for by user id, so the test does not depend on the order of the
        // list.
        QPushButton *unblock = blocked->unblockButton(bob);
        QVERIFY(unblock);
        QCOMPARE(unblock->accessibleName(), _b->chat->me().name + QStringLiteral(" 차단 해제"));
        QTest::mouseClick(unblock, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(_a->toastText(), _b->chat->me().name + QStringLiteral(" 님의 차단을 풀었습니다"), wait);
        // With the last person gone the list gives way to its empty notice while the page stays
        // open.
        QTRY_VERIFY(blocked->findChild<QLabel *>(QStringLiteral("empty")));
        QVERIFY(_a->chat->blocked().isEmpty());
        // Unblocking does not make them friends again; they ask anew.
        QVERIFY(!_a->chat->friendState(bob).has_value());
        backHome(*_a);
        QTRY_COMPARE(settings->entry(QStringLiteral("차단한 사용자"))->subtitle(), QString());
        // Makes A and B friends again through the same request and acceptance as at the start,
        // because the test that follows looks for A in B's friend list.
        runTask(_a->chat->addFriend(QStringLiteral("profbob")));
        QTRY_VERIFY_WITH_TIMEOUT(_b->chat->friendState(_a->member.userId).has_value(), wait);
        runTask(_b->chat->acceptFriend(_a->member.userId));
        QTRY_VERIFY_WITH_TIMEOUT(_a->chat->friendState(bob) == service::FriendState::friend_, wait);
        // The settings view was given *auth, which ends with this test, so an empty widget takes
        // its place in the home page first.
        _a->home->setBody(new QWidget);
    }

    void friendPageFollowsTheFriendAndOpensTheRoom()
    {
        service::Person person;
        for (const service::FriendEntry &entry : _b->chat->friends())
            if (entry.person.id == _a->member.userId)
                person = entry.person;
        auto *profile = new FriendProfilePage(*_b->chat, person);
        diagnostics::runDetached(_b->root->push(profile, false));
        QTRY_VERIFY(!_b->root->animating());
        // A is signed in for the whole run, so B's page has to arrive at "online" by itself.
        QTRY_COMPARE_WITH_TIMEOUT(profile->findChild<QLabel *>(QStringLiteral("presence"))->text(), QStringLiteral("온라인"), wait);

        // A new status of the friend shows without reopening the page.
        service::ProfileChange change;
        change.status = QStringLiteral("지금 바뀐 상태");
        runTask(_a->chat->updateProfile(change));
        // B's reload brings in the new status. The open page was made from a copy of the older
        // person and has to follow the chat data from here.
        runTask(_b->chat->loadFriends());
        QTRY_COMPARE_WITH_TIMEOUT(profile->findChild<QLabel *>(QStringLiteral("status"))->text(), QStringLiteral("지금 바뀐 상태"), wait);

        // Nothing on the page only says it is not ready.
        for (QAbstractButton *button : profile->findChildren<QAbstractButton *>())
            QVERIFY2(!button->text().contains(QStringLiteral("게임")), qPrintable(button->text()));

        resetTapGuard();
        QTest::mouseClick(profile->chatButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(_b->page() && !_b->root->animating(), wait);
        // The chat screen took the profile's place.
        QCOMPARE(_b->root->depth(), 2);
        // In a one-to-one room the target is the other person, so this shows that the button
        // opened the room with A.
        QCOMPARE(_b->page()->room().target(), _a->member.userId);
    }
};

QTEST_MAIN(ProfileScreensTest)
#include "ProfileScreensTest.moc"

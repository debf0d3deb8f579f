// Screenshots of the profile, avatar crop, settings and developer screens against a real
// quillo-server, at 1200 × 800 and 420 × 600, and the settings list at the largest text size.
//   quillo_shots_profile --shots DIR
#include "ShotSaver.h"
#include "ScreenUser.h"

#include "QuilloAssets.h"
#include "diagnostics/Diagnostics.h"
#include "prefs/AppPrefs.h"
#include "service/CharacterCatalog.h"
#include "ui/dev/DebugOverlay.h"
#include "ui/dev/DevGate.h"
#include "ui/dev/DevPage.h"
#include "ui/kit/Theme.h"
#include "ui/kit/TitleBar.h"
#include "ui/profile/AvatarCropPage.h"
#include "ui/profile/CharacterSheet.h"
#include "ui/profile/FriendProfilePage.h"
#include "ui/profile/MyProfileView.h"
#include "ui/profile/ProfileEditPage.h"
#include "ui/settings/AccountInfoPage.h"
#include "ui/settings/BlockedPage.h"
#include "ui/settings/ChangePasswordPage.h"
#include "ui/settings/DeleteAccountPage.h"
#include "ui/settings/InquiryPage.h"
#include "ui/settings/NotifySettingsPage.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/ShortcutsPage.h"
#include "ui/settings/TextSizePage.h"

#include <QScrollBar>
#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

using namespace quillo;
using namespace quillo::ui;
using quillo::test::FunctionsClient;
using quillo::test::ScreenUser;
using quillo::test::runTask;

using quillo::test::settle;

namespace {

// Photographs the profile, settings and developer screens of one account against a local server.
// Three accounts are signed up: the one on show, a friend and a blocked one. For each window size
// the home page gets a new body, further pages are pushed on the navigator above it, and the back
// lambda returns to that body after each shot. Text size is changed through the preferences and
// set back within the same pass. The debug overlay comes last, in a window of its own, because it
// switches debugging on for the whole process.
bool save(QWidget &window, const QString &path)
{
    // The wait is part of saving, so callers can push a page or open a sheet and save at once.
    settle(350);
    return quillo::test::saveShot(window, path);
}

// A landscape photo with something to crop: sky, a sun and hills.
QByteArray photo()
{
    // The crop page is later told 1600 by 1200 as separate numbers, so a change of size here has
    // to be made there too.
    QImage image(1600, 1200, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 1200);
    sky.setColorAt(0, QColor(0x4A, 0x8F, 0xD8));
    sky.setColorAt(1, QColor(0xF2, 0xC1, 0x7A));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(0xFF, 0xE0, 0x6B));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(1050, 380), 150, 150);
    p.setBrush(QColor(0x2E, 0x7A, 0x4A));
    // The centre lies below the lower edge, so only the top of the ellipse shows as a hill. With
    // centre 1250 and radius 450 it starts at height 800, and the second hill starts at 1300 - 420
    // = 880.
    p.drawEllipse(QPointF(400, 1250), 700, 450);
    p.setBrush(QColor(0x23, 0x5E, 0x3A));
    p.drawEllipse(QPointF(1300, 1300), 650, 420);
    // The painter has to finish before the image is read for saving.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encodes into the byte array through the buffer, so the caller gets the contents of a JPEG
    // file and not raw pixels.
    image.save(&buffer, "JPG", 90);
    return bytes;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    assets::init();
    applyTheme(app);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("shots"), QStringLiteral("Write screenshots into <dir> and quit."), QStringLiteral("dir")});
    parser.process(app);
    const QDir out(parser.isSet(QStringLiteral("shots")) ? parser.value(QStringLiteral("shots")) : QStringLiteral("."));
    QDir().mkpath(out.path());

    QTemporaryDir scratch;
    // Uses a preferences file in a temporary directory, so the shots do not depend on the settings
    // of the person running them.
    runTask(prefs::AppPrefs::load(scratch.filePath(QStringLiteral("prefs.ini"))));
    // Carries a changed text size from the preferences to the theme. The large-text shots below
    // set only the preference and rely on this connection.
    QObject::connect(&prefs::AppPrefs::instance(), &prefs::AppPrefs::textScaleChanged, &app,
                     [](double scale) { setTextScale(scale); });
    runTask(service::CharacterCatalog::instance().loadBundled());
    test::ServerProcess server;
    if (!server.start()) {
        qWarning("server did not start: %s", server.output().constData());
        return 1;
    }
    FunctionsClient functions(server);
    ScreenUser a(server, functions.signUp(QStringLiteral("minji"), QStringLiteral("minji@quillo-mail.kr"), QStringLiteral("C02")));
    ScreenUser b(server, functions.signUp(QStringLiteral("junho"), QStringLiteral("junho@quillo-mail.kr"), QStringLiteral("B03")));
    ScreenUser c(server, functions.signUp(QStringLiteral("spammer"), QStringLiteral("spam@quillo-mail.kr"), QStringLiteral("D01")));
    runTask(a.chat->addFriend(b.member.kelId));
    // The request has to be known to b before it can be accepted. The loop looks every 100 ms
    // until b's chat reports a state for a.
    while (!b.chat->friendState(a.member.userId))
        settle(100);
    runTask(b.chat->acceptFriend(a.member.userId));
    // The second value is left unset here and for the friend. This account gets a single colour
    // code and the friend a pair, so both forms are used.
    runTask(a.chat->updateProfile({QStringLiteral("민지"), std::nullopt, QStringLiteral("#D9508C"), QStringLiteral("오늘도 좋은 하루 🌿"), QStringLiteral("meal")}));
    runTask(b.chat->updateProfile({QStringLiteral("준호"), std::nullopt, QStringLiteral("#2E9A5A/#FFF3B0"), QStringLiteral("주말엔 산에 갑니다"), QStringLiteral("travel")}));
    runTask(a.chat->openDirect(b.member.userId));
    // Gives the blocked list one entry to show.
    runTask(a.chat->blockUser(c.member.userId));
    // Reloads the list that the search for the friend's card goes through a few lines down.
    runTask(a.chat->loadFriends());
    // Six ordinary entries and one error give the developer page something to list.
    for (int i = 0; i < 6; ++i)
        diagnostics::Diagnostics::instance().info(QStringLiteral("실시간 연결"), QStringLiteral("연결됨 (%1번째)").arg(i + 1));
    diagnostics::Diagnostics::instance().error(QStringLiteral("RPC chat_list"), QStringLiteral("서버가 잠시 멈춰 있습니다 (HTTP 503)"));

    service::Person friendCard;
    // Copies the friend's entry as a sees it, because the profile page is opened from a's side. If
    // there were no match, the card would stay an empty Person.
    for (const service::FriendEntry &entry : a.chat->friends())
        if (entry.person.id == b.member.userId)
            friendCard = entry.person;
    const QByteArray picture = photo();

    bool ok = true;
    // Pushes a page and saves it as name, dash, size: "profile-edit" with the tag "1200x800"
    // becomes profile-edit-1200x800.png. The shot is saved before ok is combined, so one failure
    // does not stop the rest.
    auto page = [&](const QString &name, const QString &tag, Page *shown) {
        resetTapGuard();
        diagnostics::runDetached(a.root->push(shown, false));
        ok = save(a.window, out.filePath(name + QLatin1Char('-') + tag + QStringLiteral(".png"))) && ok;
    };
    // Returns to the home page between shots. Overlays are dismissed in a loop because more than
    // one may be open, and one left behind would cover the next screen.
    auto back = [&] {
        a.root->popToFirst();
        while (Overlay *overlay = Overlay::topOf(a.root))
            overlay->dismiss();
        settle(200);
    };

    for (const QSize size : {QSize(1200, 800), QSize(420, 600)}) {
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        a.window.resize(size);

        // Each tab under its own title, as home shows it.
        a.home->titleBar()->setTitle(QStringLiteral("프로필"));
        a.home->setBody(new MyProfileView(*a.chat, [](int) {}));
        ok = save(a.window, out.filePath(QStringLiteral("profile-mine-%1.png").arg(tag))) && ok;

        auto *editor = new ProfileEditPage(*a.chat);
        page(QStringLiteral("profile-edit"), tag, editor);
        // Opens the character choice over the editor that was just pushed. back then clears away
        // both the sheet and the page.
        editor->_chooseCharacter();
        ok = save(a.window, out.filePath(QStringLiteral("profile-characters-%1.png").arg(tag))) && ok;
        back();

        page(QStringLiteral("profile-friend"), tag, new FriendProfilePage(*a.chat, friendCard));
        back();

        auto *crop = new AvatarCropPage(picture, 1600, 1200);
        // Pushed directly and not through the page lambda, because the picture has to be zoomed
        // before it is saved.
        diagnostics::runDetached(a.root->push(crop, false));
        settle(200);
        // Zooms around an off-centre point, given as a share of the crop's side: with a side of
        // 400 that is (260, 160). The wait above gives the page time to be laid out before side()
        // is read.
        crop->zoomBy(1.4, QPointF(crop->side() * 0.65, crop->side() * 0.4));
        ok = save(a.window, out.filePath(QStringLiteral("profile-crop-%1.png").arg(tag))) && ok;
        back();

        // This view stays the home body for the rest of the pass. The inquiry page reads its
        // version text, and the large-text and passcode shots use it directly, so the body must
        // not be replaced before then.
        auto *settings = new SettingsView(*a.chat, *a.auth);
        a.home->titleBar()->setTitle(QStringLiteral("설정"));
        a.home->setBody(settings);
        ok = save(a.window, out.filePath(QStringLiteral("settings-list-%1.png").arg(tag))) && ok;
        page(QStringLiteral("settings-account"), tag, new AccountInfoPage(*a.chat));
        back();
        page(QStringLiteral("settings-password"), tag, new ChangePasswordPage(*a.chat, *a.auth));
        back();
        page(QStringLiteral("settings-notify"), tag, new NotifySettingsPage);
        back();
        page(QStringLiteral("settings-blocked"), tag, new BlockedPage(*a.chat));
        back();
        page(QStringLiteral("settings-text-size"), tag, new TextSizePage);
        back();
        page(QStringLiteral("settings-shortcuts"), tag, new ShortcutsPage);
        back();
        page(QStringLiteral("settings-inquiry"), tag, new InquiryPage(*a.chat, settings->versionText()));
        back();
        page(QStringLiteral("settings-delete"), tag, new DeleteAccountPage(*a.chat, *a.auth));
        back();

        // The largest text size over the whole list.
        runTask(prefs::AppPrefs::instance().setTextScale(1.3));
        ok = save(a.window, out.filePath(QStringLiteral("settings-list-largest-%1.png").arg(tag))) && ok;
        // Larger text makes the list longer, so its end is looked up after the scale has changed
        // and the previous shot has been taken.
        settings->verticalScrollBar()->setValue(settings->verticalScrollBar()->maximum());
        ok = save(a.window, out.filePath(QStringLiteral("settings-list-largest-end-%1.png").arg(tag))) && ok;
        // Back to normal before the developer screens and the next window size, which are meant to
        // show the standard text.
        runTask(prefs::AppPrefs::instance().setTextScale(1.0));

        DevGate gate;
        // The task is detached so that main can go on and save the prompt while it waits for
        // input. back then dismisses it.
        diagnostics::runDetached(gate._askPassword(settings));
        ok = save(a.window, out.filePath(QStringLiteral("dev-passcode-%1.png").arg(tag))) && ok;
        back();
        page(QStringLiteral("dev-page"), tag, new DevPage(*a.chat));
        back();
    }

    // The debug overlay floating entries over a screen.
    runTask(prefs::AppPrefs::instance().setDevDebug(true));
    // Debugging is switched on before the overlay and its entries are created.
    diagnostics::Diagnostics::instance().setDebugEnabled(true);
    QWidget shell;
    shell.resize(420, 600);
    auto *overlay = new DebugOverlay(new MyProfileView(*a.chat, [](int) {}), &shell);
    // The shell has no layout, so the overlay has to be given its size by hand.
    overlay->resize(shell.size());
    shell.show();
    // The entries are logged after the overlay is on screen, one for each of three levels. The
    // last is long on purpose, to run past two lines.
    diagnostics::Diagnostics::instance().debug(QStringLiteral("RPC chat_list"), QStringLiteral("42ms"));
    diagnostics::Diagnostics::instance().info(QStringLiteral("실시간 연결"), QStringLiteral("다시 연결했습니다"));
    diagnostics::Diagnostics::instance().error(QStringLiteral("첨부 올리기"), QStringLiteral("파일이 너무 큽니다. 30MB까지 보낼 수 있습니다 — 아주 긴 설명이 두 줄을 넘으면 말줄임표로 끝납니다"));
    ok = save(shell, out.filePath(QStringLiteral("dev-overlay-420x600.png"))) && ok;
    return ok ? 0 : 1;
}

// Screenshots of the home screen with data from a real local quillo-server: every tab in the wide
// (1200 × 800) and the narrow (420 × 600) layout, plus its sheets and the group creation screen.
//   quillo_shots_home --shots DIR [--hold SECONDS]
// With --hold the window stays open afterwards, for looking at it with accessibility tools.
#include "ShotSaver.h"
#include "HomeFixture.h"

#include "diagnostics/Async.h"
#include "prefs/AppPrefs.h"
#include "service/CharacterCatalog.h"
#include "ui/home/GroupCreatePage.h"
#include "ui/home/HomeKeys.h"
#include "ui/home/HomePage.h"
#include "ui/home/PaintedList.h"
#include "ui/home/RoomSearch.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/Theme.h"

#include "QuilloAssets.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

using namespace quillo;
using namespace quillo::ui;
using quillo::test::Account;
using quillo::test::runTask;

using quillo::test::settle;

namespace {

// Fills a local server with six accounts and their conversations, then photographs the home screen
// as one of them sees it. The data is made through the accounts' own chat objects, in an order
// that matters: sign-up, profiles, friendships, rooms, messages. A last sync of the viewing
// account comes before its window is built. After that each tab is saved at two window sizes,
// followed by the sheets, the room search and the group screen. Overlays are dismissed before the
// next one opens, and the result of each save is gathered in ok for the exit code.
bool save(QWidget &window, const QDir &out, const QString &name)
{
    return quillo::test::saveShot(window, out.filePath(name + QStringLiteral(".png")));
}

// Runs both sides of a friendship. The second account loads its friends so that the request is
// known to it before it accepts, and the first loads again afterwards to see the acceptance.
// Adding goes by kelId, while accepting goes by id().
void befriend(Account &one, Account &other)
{
    runTask(one.chat->addFriend(other.kelId));
    runTask(other.chat->loadFriends());
    runTask(other.chat->acceptFriend(one.id()));
    runTask(one.chat->loadFriends());
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    assets::init();
    applyTheme(app);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("shots"), QStringLiteral("Write screenshots into <dir> and quit."),
                      QStringLiteral("dir")});
    parser.addOption({QStringLiteral("hold"), QStringLiteral("Keep the window open <seconds> afterwards."),
                      QStringLiteral("seconds")});
    parser.process(app);
    // Without --shots the images go to the current directory.
    const QDir out(parser.isSet(QStringLiteral("shots")) ? parser.value(QStringLiteral("shots")) : QDir::currentPath());
    QDir().mkpath(out.path());

    // Preferences live in a temporary directory, so the run does not pick up or change the
    // settings of the person running it. The directory is removed when main returns.
    QTemporaryDir prefsDir;
    runTask(prefs::AppPrefs::load(prefsDir.filePath(QStringLiteral("prefs.ini"))));
    // runTask hands back finished results, so the avatars are loaded before any window needs them.
    runTask(service::CharacterCatalog::instance().loadBundled());
    quillo::test::HomeServer server;
    if (!server.start()) {
        qWarning("server did not start: %s", server.output().constData());
        return 1;
    }

    // 민지 with three friends, a request from 도윤, one to 하은, direct rooms and a group.
    auto minji = server.signUp(QStringLiteral("minji01"), QStringLiteral("민지"), QStringLiteral("C01"));
    auto junho = server.signUp(QStringLiteral("junho02"), QStringLiteral("준호"), QStringLiteral("B02"));
    auto seoyeon = server.signUp(QStringLiteral("seoyeon03"), QStringLiteral("서연"), QStringLiteral("C03"));
    auto jiwoo = server.signUp(QStringLiteral("jiwoo04"), QStringLiteral("지우"), QStringLiteral("AI02"));
    auto doyun = server.signUp(QStringLiteral("doyun05"), QStringLiteral("도윤"), QStringLiteral("B05"));
    auto haeun = server.signUp(QStringLiteral("haeun06"), QStringLiteral("하은"), QStringLiteral("C06"));
    service::ProfileChange mine;
    mine.status = QStringLiteral("오늘도 좋은 하루");
    mine.statusIcon = QStringLiteral("travel");
    runTask(minji->chat->updateProfile(mine));
    service::ProfileChange busy;
    busy.status = QStringLiteral("시험 기간이라 답장 늦어요");
    busy.statusIcon = QStringLiteral("class");
    runTask(junho->chat->updateProfile(busy));
    // Only an icon is set here, so one friend appears with an icon and no message next to others
    // that have both.
    service::ProfileChange meal;
    meal.statusIcon = QStringLiteral("meal");
    runTask(seoyeon->chat->updateProfile(meal));
    befriend(*minji, *junho);
    befriend(*minji, *seoyeon);
    befriend(*minji, *jiwoo);
    // These two requests do not go through befriend, because they must stay unanswered: one
    // incoming and one outgoing for the account on show.
    runTask(doyun->chat->addFriend(minji->kelId));
    runTask(minji->chat->addFriend(haeun->kelId));

    const service::ChatRoom withJunho = runTask(junho->chat->openDirect(minji->id()));
    runTask(junho->chat->send(withJunho, QStringLiteral("도서관 사진 찍어 왔어")));
    runTask(junho->chat->send(withJunho, QStringLiteral("내일 도서관 갈래?")));
    // The newest message of this room contains a line break, so the room list has to deal with one
    // in its preview.
    runTask(junho->chat->send(withJunho, QStringLiteral("10시에 정문 앞에서 보자\n늦지 말고!")));
    const service::ChatRoom withJiwoo = runTask(jiwoo->chat->openDirect(minji->id()));
    runTask(jiwoo->chat->send(withJiwoo, QStringLiteral("사진 보냈어!")));
    // jiwoo opened this room, so minji syncs before looking it up by id. seoyeon does the same
    // further down for the group that minji created.
    runTask(minji->chat->syncRooms());
    runTask(minji->chat->send(minji->chat->room(withJiwoo.id()), QStringLiteral("사진 고마워 😊")));
    runTask(jiwoo->chat->sendSticker(withJiwoo, QStringLiteral("bunny_thanks")));
    const service::ChatRoom group = runTask(
        minji->chat->createGroup(QStringLiteral("주말 등산 모임"), {seoyeon->id(), junho->id()}));
    runTask(seoyeon->chat->syncRooms());
    const service::ChatRoom hiking = seoyeon->chat->room(group.id());
    // The room is null if the sync did not bring it in. The group's messages are then left out
    // instead of being sent to a null room.
    if (!hiking.isNull())
        runTask(seoyeon->chat->send(hiking, QStringLiteral("지난번 산 정상 사진 올릴게요. 이번에도 사진 많이 찍어요!")));
    // Twelve messages, numbered 1 to 12, follow the one about photos. That one is then no longer
    // the latest, and the search below has to find it in the history.
    for (int i = 0; i < 12 && !hiking.isNull(); ++i)
        runTask(seoyeon->chat->send(hiking, QStringLiteral("토요일 아침 7시 출발 (%1)").arg(i + 1)));
    // Brings in what the other accounts sent and answered since, before the window reads this
    // account's data.
    runTask(minji->chat->syncRooms());
    runTask(minji->chat->loadFriends());

    test::HomeWindow window(*minji);
    bool ok = true;
    const QStringList tabs{QStringLiteral("friends"), QStringLiteral("rooms"), QStringLiteral("profile"),
                           QStringLiteral("settings")};
    for (const QSize size : {QSize(1200, 800), QSize(420, 600)}) {
        window.window.resize(size);
        // The width only picks the file name here: 1200 gives wide and 420 gives narrow.
        const QString suffix = size.width() >= 900 ? QStringLiteral("wide") : QStringLiteral("narrow");
        settle(400);
        for (int tab = 0; tab < tabs.size(); ++tab) {
            // The position in the list is the tab index given to the page, so the names must stay
            // in the page's tab order.
            window.home->select(tab);
            settle(300);
            ok = save(window.window, out, QStringLiteral("home-%1-%2").arg(tabs.at(tab), suffix)) && ok;
        }
    }

    // The sheets and the group screen, in the wide layout.
    window.window.resize(1200, 800);
    window.home->select(HomePage::roomsTab);
    settle(300);
    window.home->newChat();
    settle(500);
    ok = save(window.window, out, QStringLiteral("home-new-chat-sheet")) && ok;
    Overlay::topOf(window.home)->dismiss();
    settle(300);
    openQuickSwitcher(window.home);
    settle(400);
    // If no overlay came up, the shot is skipped and ok stays as it was. The lone consonant typed
    // below begins two friends' names, 준호 and 지우, and the group name 주말 등산 모임.
    if (Overlay *switcher = Overlay::topOf(window.home)) {
        if (auto *field = switcher->findChild<QLineEdit *>())
            field->setText(QStringLiteral("ㅈ"));
        settle(300);
        ok = save(window.window, out, QStringLiteral("home-switcher")) && ok;
        switcher->dismiss();
        settle(300);
    }
    // The search across rooms, at both window sizes.
    for (const QSize size : {QSize(1200, 800), QSize(420, 600)}) {
        window.window.resize(size);
        settle(300);
        openRoomSearch(window.home);
        settle(400);
        Overlay *search = Overlay::topOf(window.home);
        if (!search)
            continue;
        // The word occurs in both direct rooms and in the group, so the results span several
        // rooms.
        if (auto *field = search->findChild<QLineEdit *>())
            field->setText(QStringLiteral("사진"));
        // Waits for the search's own typing pause plus 300 ms. Using the constant keeps this right
        // if the pause is changed.
        settle(RoomSearch::typingPauseMs + 300);
        const QString suffix = size.width() >= 900 ? QStringLiteral("wide") : QStringLiteral("narrow");
        ok = save(window.window, out, QStringLiteral("home-search-%1").arg(suffix)) && ok;
        search->dismiss();
        settle(300);
    }
    window.window.resize(1200, 800);
    settle(300);
    window.home->select(HomePage::friendsTab);
    settle(200);
    window.home->addFriend();
    settle(500);
    ok = save(window.window, out, QStringLiteral("home-add-friend")) && ok;
    Overlay::topOf(window.home)->dismiss();
    settle(300);
    window.home->friendMenu(junho->chat->me());
    settle(500);
    ok = save(window.window, out, QStringLiteral("home-friend-menu")) && ok;
    Overlay::topOf(window.home)->dismiss();
    settle(300);
    // Only accepted friends may be offered for a group. The requests with 도윤 and 하은 are still
    // open, so 준호, 서연 and 지우 remain.
    QList<service::Person> friends;
    for (const service::FriendEntry &entry : minji->chat->friends()) {
        if (entry.state == service::FriendState::friend_)
            friends.append(entry.person);
    }
    auto *create = new GroupCreatePage(*minji->chat, friends);
    diagnostics::runDetached(window.home->detail()->push(create, false));
    // Taps the first row so the picture shows a friend being chosen and not just an untouched
    // list.
    create->friendList()->tapRow(0);
    settle(400);
    ok = save(window.window, out, QStringLiteral("home-group-create")) && ok;
    create->finish();

    if (parser.isSet(QStringLiteral("hold"))) {
        window.home->select(HomePage::roomsTab);
        // The option is in seconds and settle takes milliseconds, so 30 becomes 30000. Text that
        // is not a number becomes 0.
        settle(parser.value(QStringLiteral("hold")).toInt() * 1000);
    }

    // Closes all six sessions while the server is still running. The server was declared before
    // the accounts, so it is also destroyed after them.
    for (Account *account : {minji.get(), junho.get(), seoyeon.get(), jiwoo.get(), doyun.get(), haeun.get()})
        runTask(account->chat->close());
    return ok ? 0 : 1;
}

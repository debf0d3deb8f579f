// Which picture an avatar shows: packaged, network or the fallback tile, and the stand-ins.
#include "PictureServer.h"

#include "service/CharacterCatalog.h"
#include "ui/kit/CharacterAvatar.h"
#include "ui/kit/NetworkImages.h"
#include "ui/kit/Stickers.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "CoroTest.h"

using namespace quillo::ui;
using quillo::service::CharacterCatalog;
using quillo::service::CharacterInfo;
using Shown = CharacterAvatar::Shown;

namespace {

// Stands in for the server's list of characters. The list is taken by value, so the coroutine
// keeps its own copy however late it is resumed.
QCoro::Task<QList<CharacterInfo>> answer(QList<CharacterInfo> infos)
{
    co_return infos;
}

} // namespace

// Each test function and data row gets a new picture server and a reset catalogue through init(),
// so the request list starts empty. The avatars' state is checked with shown(), and the server's
// request list tells what was asked of the network.
class AvatarTest : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Replaced before each test; the expected addresses are built from its url() because they
    // belong to this one server.
    std::unique_ptr<PictureServer> _server;

    // Packaged pictures made here: B01 and C02 (D03.png is not a picture at all).
    void packagePictures()
    {
        // mkpath succeeds when the folder is already there, so this can run again before each
        // test.
        QDir().mkpath(_dir.filePath(QStringLiteral("avatars")));
        for (const char *code : {"B01", "C02"}) {
            QImage image(8, 8, QImage::Format_ARGB32);
            image.fill(Qt::green);
            image.save(_dir.filePath(QStringLiteral("avatars/%1.png").arg(QLatin1String(code))));
        }
        // The file exists under a valid name but cannot be decoded, which is a different case from
        // a code without a file.
        QFile broken(_dir.filePath(QStringLiteral("avatars/D03.png")));
        broken.open(QIODevice::WriteOnly);
        broken.write("not a png");
    }

private slots:
    void init()
    {
        // The server must exist before its address can go into the environment, and the pictures
        // must be written before loadBundled() looks through their folder.
        _server = std::make_unique<PictureServer>();
        qputenv("QUILLO_SERVICE_URL", _server->url().toUtf8());
        CharacterCatalog::reset();
        // The cache folder carries the test function's name, so a picture downloaded by one
        // function is not found on disk by another. Rows of the same function share a folder.
        NetworkImages::reset(_dir.filePath(QStringLiteral("cache-%1").arg(QTest::currentTestFunction())));
        packagePictures();
        quillo::test::runTask(CharacterCatalog::instance().loadBundled(_dir.filePath(QStringLiteral("avatars"))));
    }

    // The network column holds the path after the server's address; an empty one means that no
    // download is expected.
    void chooseAvatar_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("packaged");
        QTest::addColumn<QString>("network");

        QTest::newRow("empty") << "" << 1 << false << "";
        QTest::newRow("photo") << "p:abc" << 1 << false << "/avatars/abc.jpg";
        QTest::newRow("packaged, version 1") << "B01" << 1 << true << "";
        // Both are expected here: the packaged picture can be shown at once while the newer one is
        // fetched.
        QTest::newRow("packaged, version 3") << "B01" << 3 << true << "/characters/B01.png?v=3";
        QTest::newRow("not packaged") << "C77" << 1 << false << "/characters/C77.png?v=1";
        QTest::newRow("not packaged, version 2") << "AI5" << 2 << false << "/characters/AI5.png?v=2";
        // The slash and the question mark are percent-encoded, so the code can neither leave the
        // folder nor begin a query; the dots may stay as they are.
        QTest::newRow("hostile code stays one segment") << "../x?y" << 1 << false << "/characters/..%2Fx%3Fy.png?v=1";
    }

    void chooseAvatar()
    {
        QFETCH(QString, code);
        QFETCH(int, version);
        QFETCH(bool, packaged);
        QFETCH(QString, network);
        // Version 1 is what a code has without a loaded entry, as the "not packaged" row shows
        // with its "?v=1". Other versions must be loaded before the choice is made.
        if (version != 1)
            quillo::test::runTask(CharacterCatalog::instance().load([&](auto) { return answer({{code, version}}); }));
        const AvatarChoice choice = quillo::ui::chooseAvatar(code);
        QCOMPARE(!choice.packaged.isEmpty(), packaged);
        QCOMPARE(choice.network, network.isEmpty() ? QString() : _server->url() + network);
    }

    void packagedVersionOneNeedsNoNetwork()
    {
        CharacterAvatar avatar(QStringLiteral("B01"), 40);
        QCOMPARE(avatar.shown(), Shown::packaged);
        // Gives a request that should not happen time to arrive; checked at once, the list would
        // be empty either way.
        QTest::qWait(100);
        QVERIFY(_server->requests.isEmpty());
    }

    void missingOrBrokenPackagedPictureShowsTheFallback()
    {
        // The fallback is expected straight after construction, both for a file that does not
        // decode and for an empty code.
        CharacterAvatar broken(QStringLiteral("D03"), 40);
        QCOMPARE(broken.shown(), Shown::fallback);
        CharacterAvatar empty(QString(), 40, true);
        QCOMPARE(empty.shown(), Shown::fallback);
    }

    // Version 3 keeps the packaged picture while the download runs and after it fails.
    void newerVersionKeepsThePackagedPictureWhenTheDownloadFails()
    {
        quillo::test::runTask(CharacterCatalog::instance().load([](auto) { return answer({{"B01", 3}}); }));
        // Holding the answer back leaves time to look at the avatar in the middle of the download.
        // No picture is registered for this path, so release() ends it in a failure.
        _server->hold = true;
        CharacterAvatar avatar(QStringLiteral("B01"), 40);
        QSignalSpy changed(&avatar, &CharacterAvatar::pictureChanged);
        QTRY_COMPARE(_server->requests, QStringList{QStringLiteral("/characters/B01.png?v=3")});
        QCOMPARE(avatar.shown(), Shown::packaged);
        _server->release();
        // The shown state is the same before and after the failure, so the signal is what marks
        // the end of the download.
        QTRY_VERIFY(changed.count() > 0);
        QCOMPARE(avatar.shown(), Shown::packaged);
    }

    void newerVersionFadesInTheNetworkPicture()
    {
        quillo::test::runTask(CharacterCatalog::instance().load([](auto) { return answer({{"B01", 3}}); }));
        // Pictures are registered by path without the query, whereas the request list records the
        // query too.
        _server->serve(QStringLiteral("/characters/B01.png"), Qt::red);
        _server->hold = true;
        CharacterAvatar avatar(QStringLiteral("B01"), 40);
        // Waits until the request has reached the server, so the next check really falls within
        // the download.
        QTRY_COMPARE(_server->requests.size(), 1);
        QCOMPARE(avatar.shown(), Shown::packaged);
        _server->release();
        QTRY_COMPARE(avatar.shown(), Shown::network);

        // A second avatar of the same picture is served from memory.
        CharacterAvatar again(QStringLiteral("B01"), 132);
        // Compared without waiting: the picture must be there when the constructor returns. The
        // size differs, 132 against 40, so both sizes share one download.
        QCOMPARE(again.shown(), Shown::network);
        QCOMPARE(_server->requests.size(), 1);
    }

    void catalogueChangeRedrawsWithTheNewVersion()
    {
        _server->serve(QStringLiteral("/characters/B01.png"), Qt::blue);
        CharacterAvatar avatar(QStringLiteral("B01"), 40);
        QCOMPARE(avatar.shown(), Shown::packaged);
        // The avatar already exists when the catalogue changes, so it has to notice the new
        // version by itself.
        quillo::test::runTask(CharacterCatalog::instance().load([](auto) { return answer({{"B01", 2}}); }));
        QTRY_COMPARE(avatar.shown(), Shown::network);
        // One request in all: version 1 came from the package and asked for nothing.
        QCOMPARE(_server->requests, QStringList{QStringLiteral("/characters/B01.png?v=2")});
    }

    void photoAvatarFallsBackWhileLoadingAndOnFailure()
    {
        // The ring's gap for size 40 is 0.04 * 40 + 2 = 3.6 on each side, so the width is 47.2,
        // rounded to 47.
        CharacterAvatar avatar(QStringLiteral("p:m1"), 40, false, QColor(Qt::yellow));
        QSignalSpy changed(&avatar, &CharacterAvatar::pictureChanged);
        // A photo has no packaged picture to show meanwhile, so the fallback tile stands from the
        // first moment.
        QCOMPARE(avatar.shown(), Shown::fallback);
        QTRY_VERIFY(changed.count() > 0);
        QCOMPARE(_server->requests, QStringList{QStringLiteral("/avatars/m1.jpg")});
        QCOMPARE(avatar.shown(), Shown::fallback);
        // The ring adds its gap on every side.
        QCOMPARE(avatar.width(), qRound(40 + 2 * (0.04 * 40 + 2)));
    }

    void undecodablePictureIsAFailure()
    {
        // The bytes go straight into the server's table, so the download itself succeeds and the
        // decoding is what fails.
        _server->pictures.insert(QStringLiteral("/avatars/bad.jpg"), QByteArray("GIF89a-not-really"));
        CharacterAvatar avatar(QStringLiteral("p:bad"), 40);
        QSignalSpy changed(&avatar, &CharacterAvatar::pictureChanged);
        QTRY_VERIFY(changed.count() > 0);
        QCOMPARE(avatar.shown(), Shown::fallback);
    }

    void stickerPlaceholderForUnknownIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("known");
        QTest::newRow("set sticker") << "bunny_night" << true;
        QTest::newRow("older cat sticker") << "cat_ok" << true;
        QTest::newRow("unknown") << "dog_hi" << false;
        QTest::newRow("path trick") << "../logo" << false;
    }

    void stickerPlaceholderForUnknownIds()
    {
        QFETCH(QString, id);
        QFETCH(bool, known);
        // The list of known ids and the widget must agree, so an id added to one but not to the
        // other fails here.
        QCOMPARE(knownStickers().contains(id), known);
        StickerImage sticker(id, 120);
        // Known ids show their packaged picture; any other id the emoticon stand-in.
        QCOMPARE(sticker.isPlaceholder(), !known);
        // Pins the size of the set: adding or removing a sticker means changing this number as
        // well.
        QCOMPARE(knownStickers().size(), 32);
    }
};

QTEST_MAIN(AvatarTest)
#include "AvatarTest.moc"

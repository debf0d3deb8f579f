// Avatar code rules and the character catalogue.
#include "service/CharacterCatalog.h"
#include "service/Characters.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "CoroTest.h"

#include <stdexcept>


// Checks how avatar codes map to kinds and image addresses, and how the character catalogue merges
// its packaged codes with a loaded list. Before each slot and data row, init resets the catalogue
// and feeds it a folder of image names, so versions from one slot cannot reach the next. The
// answer and failing coroutines take the server's place as the callable given to load. The
// metatype declared here lets an optional kind travel through a test data column.
Q_DECLARE_METATYPE(std::optional<QString>)
using namespace quillo::service;

namespace {

// The list is taken by value so that the coroutine frame owns it, whatever becomes of the caller's
// temporary.
QCoro::Task<QList<CharacterInfo>> answer(QList<CharacterInfo> infos)
{
    co_return infos;
}

QCoro::Task<QList<CharacterInfo>> failing()
{
    throw std::runtime_error("offline");
    // Never reached, but it makes this function a coroutine: the exception is then kept in the
    // task and thrown where the task is awaited, not at the call.
    co_return {};
}

} // namespace

class CharactersTest : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;

private slots:
    void init()
    {
        // Sets the base that the addresses expected in the urls slot begin with.
        qputenv("QUILLO_SERVICE_URL", "https://chat.example");
        CharacterCatalog::reset();
        const QString folder = _dir.filePath(QStringLiteral("avatars"));
        QDir().mkpath(folder);
        // Seven files, of which six count as packaged codes: notes.txt is left out, while X9 is
        // kept. The files stay empty, since the names are enough here.
        for (const char *name : {"C02.png", "B10.png", "B02.png", "AI1.png", "D01.png", "X9.png", "notes.txt"}) {
            QFile file(folder + QLatin1Char('/') + QLatin1String(name));
            file.open(QIODevice::WriteOnly);
        }
        quillo::test::runTask(CharacterCatalog::instance().loadBundled(folder));
    }

    void kindOf_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("kind");
        QTest::newRow("B") << "B01" << "M";
        QTest::newRow("C") << "C3" << "F";
        QTest::newRow("AI") << "AI07" << "AI";
        QTest::newRow("D") << "D2" << "ETC";
        // A alone is no kind although AI is one, and the match is case-sensitive, as the next row
        // shows.
        QTest::newRow("A alone") << "A1" << "";
        QTest::newRow("lower case") << "b01" << "";
        QTest::newRow("empty") << "" << "";
    }

    void kindOf()
    {
        QFETCH(QString, code);
        QFETCH(QString, kind);
        // Written in full because the slot's own name hides the function inside this class.
        const std::optional<CharacterKind> found = quillo::service::kindOf(code);
        QCOMPARE(found ? found->code : QString(), kind);
    }

    void urls()
    {
        QVERIFY(isPhotoAvatar(QStringLiteral("p:abc")));
        QVERIFY(!isPhotoAvatar(QStringLiteral("P:abc")));
        QCOMPARE(photoAvatarUrl(QStringLiteral("p:abc")), QStringLiteral("https://chat.example/avatars/abc.jpg"));
        QCOMPARE(characterUrl(QStringLiteral("B01"), 2), QStringLiteral("https://chat.example/characters/B01.png?v=2"));
        // Slashes in the id are percent-encoded, so the id stays a single path segment and cannot
        // climb out of the avatars folder.
        QCOMPARE(photoAvatarUrl(QStringLiteral("p:../../media/x")),
                 QStringLiteral("https://chat.example/avatars/..%2F..%2Fmedia%2Fx.jpg"));
    }

    void bundledCodes()
    {
        const CharacterCatalog &catalog = CharacterCatalog::instance();
        QCOMPARE(catalog.packagedCodes().size(), 6);
        QVERIFY(catalog.isPackaged(QStringLiteral("B02")));
        QVERIFY(!catalog.isPackaged(QStringLiteral("notes")));
        // A packaged code counts as version 1 until a load reports another.
        QCOMPARE(catalog.versionOf(QStringLiteral("B02")), 1);
    }

    void loadStoresVersionsAndNotifiesOnce()
    {
        CharacterCatalog &catalog = CharacterCatalog::instance();
        QSignalSpy changed(&catalog, &CharacterCatalog::changed);
        std::optional<QString> askedFor;
        const CharacterLoad first = quillo::test::runTask(catalog.load(
            [&](std::optional<QString> kind) {
                askedFor = kind;
                return answer({{"C9", 1}, {"B02", 2}, {"B77", 3}});
            },
            QStringLiteral("M")));
        QCOMPARE(askedFor, std::optional<QString>(QStringLiteral("M")));
        QVERIFY(first.fromServer);
        // The server's answer is kept in its order and not filtered: C9 stays although kind M was
        // asked for.
        QCOMPARE(first.codes, QStringList({"C9", "B02", "B77"}));
        // One signal for the whole load, not one for each code in it.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(catalog.versionOf(QStringLiteral("B02")), 2);
        QCOMPARE(catalog.versionOf(QStringLiteral("C9")), 1);

        // The same versions again change nothing.
        quillo::test::runTask(catalog.load([](auto) { return answer({{"C9", 1}, {"B02", 2}}); }));
        QCOMPARE(changed.count(), 1);
    }

    void failedLoadFallsBackToPackagedCodes_data()
    {
        QTest::addColumn<std::optional<QString>>("kind");
        QTest::addColumn<QStringList>("codes");
        // The expected codes are sorted and filtered by kind: B02 comes before B10 although the
        // files were created the other way round.
        QTest::newRow("kind M") << std::optional<QString>("M") << QStringList({"B02", "B10"});
        QTest::newRow("kind AI") << std::optional<QString>("AI") << QStringList({"AI1"});
        // X9 is packaged but missing here, so even a load without a kind leaves it out of the
        // fallback.
        QTest::newRow("every kind") << std::optional<QString>() << QStringList({"AI1", "B02", "B10", "C02", "D01"});
    }

    void failedLoadFallsBackToPackagedCodes()
    {
        QFETCH(std::optional<QString>, kind);
        QFETCH(QStringList, codes);
        QSignalSpy changed(&CharacterCatalog::instance(), &CharacterCatalog::changed);
        // The failure does not reach the caller; it shows only as fromServer being false.
        const CharacterLoad result =
            quillo::test::runTask(CharacterCatalog::instance().load([](auto) { return failing(); }, kind));
        QVERIFY(!result.fromServer);
        QCOMPARE(result.codes, codes);
        QCOMPARE(changed.count(), 0);
    }

    void characterListAnswer()
    {
        // The third item has no code and is dropped; C01 has no version and gets 1.
        const QJsonObject answer = QJsonDocument::fromJson(
            R"({"items":[{"code":"B01","kind":"M","ver":2},{"code":"C01","kind":"F"},{"kind":"F","ver":4}]})")
                                       .object();
        const QList<CharacterInfo> infos = characterInfosFrom(answer);
        QCOMPARE(infos.size(), 2);
        QCOMPARE(infos.at(0).ver, 2);
        QCOMPARE(infos.at(1).ver, 1);
        QVERIFY(characterInfosFrom(QJsonObject()).isEmpty());
    }
};


QTEST_MAIN(CharactersTest)
#include "tst_characters.moc"

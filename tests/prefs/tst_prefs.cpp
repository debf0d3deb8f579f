/*
 * Checks the preferences against a real ini file: what the getters return for absent, valid and
 * damaged values, and what the setters leave on disk. init() gives each test function a path and
 * an absent file, and open() loads that path into the shared AppPrefs instance. Tests of damaged
 * values first put a raw value into the file with writeRaw(), then call open() and read the
 * getter. Tests of setters call open() a second time to see what a restart would read.
 */
#include "prefs/AppPrefs.h"

#include "CoroTest.h"

#include <QJsonObject>

#include <functional>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using quillo::prefs::AppPrefs;
using quillo::test::runTask;

class TestPrefs : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Set by init() before each test and row; open() and writeRaw() both depend on it.
    QString _path;

    // Call this before AppPrefs::instance() is used, and fetch the instance again after a further
    // call, as the tests here do.
    void open() { runTask(AppPrefs::load(_path)); }

    // Bypasses the setters, so it can store values they would refuse. The local QSettings is
    // destroyed on return, which writes the value out before a following open() reads the file.
    void writeRaw(const QString &key, const QVariant &value)
    {
        QSettings store(_path, QSettings::IniFormat);
        store.setValue(key, value);
    }

private slots:
    // Qt Test runs this before each test function and again before each data row.
    void init()
    {
        _path = _dir.filePath(QStringLiteral("%1.ini").arg(QTest::currentTestFunction()));
        // The rows of one test share its function name and therefore its path. Without the removal
        // a row would start with what the row before it stored.
        QFile::remove(_path);
    }

    void firstStartDefaults()
    {
        open();
        AppPrefs &prefs = AppPrefs::instance();
        QCOMPARE(prefs.textScale(), 1.0);
        QVERIFY(!prefs.devDetail());
        QVERIFY(!prefs.devDebug());
        QVERIFY(prefs.diagLog().isEmpty());
        QVERIFY(prefs.sound());
        QCOMPARE(prefs.soundName(), QStringLiteral("ding"));
        QVERIFY(prefs.notifyMessage());
        QVERIFY(prefs.notifyFriend());
        QVERIFY(prefs.vibrate());
        // A room in which nothing was hidden reads as an empty set.
        QVERIFY(prefs.hiddenIn(QStringLiteral("4.a.b.")).isEmpty());
    }

    void reopenedStoreKeepsValues()
    {
        open();
        AppPrefs &prefs = AppPrefs::instance();
        // The spies watch the first load's object, and their counts are checked before the second
        // open(), so that load cannot add to them.
        QSignalSpy scale(&prefs, &AppPrefs::textScaleChanged);
        QSignalSpy debug(&prefs, &AppPrefs::devDebugChanged);
        runTask(prefs.setTextScale(1.3));
        runTask(prefs.setDevDetail(true));
        runTask(prefs.setDevDebug(true));
        runTask(prefs.setSoundName(QStringLiteral("sparkle")));
        // setBool() takes the stored key itself. Only the friend switch is turned off, so the
        // later check that messages are still on shows that one write leaves the other switch
        // alone.
        runTask(prefs.setBool(QStringLiteral("notify_friend"), false));
        runTask(prefs.saveDiagLog(QJsonArray{QJsonObject{{"at", 1}, {"kind", "info"}, {"where", "w"}, {"text", "t"}}}));
        QCOMPARE(scale.count(), 1);
        QCOMPARE(scale.first().first().toDouble(), 1.3);
        QCOMPARE(debug.count(), 1);

        // From here the values have to come from the file, as after a restart.
        open();
        AppPrefs &reopened = AppPrefs::instance();
        QCOMPARE(reopened.textScale(), 1.3);
        QVERIFY(reopened.devDetail());
        QVERIFY(reopened.devDebug());
        QCOMPARE(reopened.soundName(), QStringLiteral("sparkle"));
        QVERIFY(!reopened.notifyFriend());
        QVERIFY(reopened.notifyMessage());
        QCOMPARE(reopened.diagLog().size(), 1);
        QCOMPARE(reopened.diagLog().first().toObject().value("text").toString(), QStringLiteral("t"));
    }

    void gettersReadTheStoreEachTime()
    {
        open();
        // The write comes after open() on purpose: a value remembered from the load would still be
        // the default true and fail the check.
        writeRaw(QStringLiteral("sound"), false);
        QVERIFY(!AppPrefs::instance().sound());
    }

    void unknownSoundNameReadsDing_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("unknown") << "bell";
        // Names are matched with their case, so "Pop" is not the offered "pop".
        QTest::newRow("case differs") << "Pop";
        QTest::newRow("empty") << "";
    }

    void unknownSoundNameReadsDing()
    {
        QFETCH(QString, stored);
        writeRaw(QStringLiteral("sound_name"), stored);
        open();
        QCOMPARE(AppPrefs::instance().soundName(), QStringLiteral("ding"));
    }

    // What the store gives back is read only when it is a value the preference can hold: a
    // damaged text scale must not shrink every font to a pixel.
    void textScaleReadsOnlyOfferedScales_data()
    {
        // The column holds a QVariant so that rows can store text, a list or a real double.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("reads");
        QTest::newRow("zero") << QVariant(QStringLiteral("0")) << 1.0;
        QTest::newRow("not a number") << QVariant(QStringLiteral("big")) << 1.0;
        QTest::newRow("empty") << QVariant(QString()) << 1.0;
        QTest::newRow("negative") << QVariant(QStringLiteral("-1.3")) << 1.0;
        QTest::newRow("huge") << QVariant(QStringLiteral("1e300")) << 1.0;
        // Qt parses "nan" and "inf" as doubles, so a successful conversion alone does not make a
        // value acceptable.
        QTest::newRow("nan") << QVariant(QStringLiteral("nan")) << 1.0;
        QTest::newRow("infinite") << QVariant(QStringLiteral("inf")) << 1.0;
        // 1.2 lies between the offered 1.15 and 1.3, so a mere range check would wrongly let it
        // through.
        QTest::newRow("not offered") << QVariant(QStringLiteral("1.2")) << 1.0;
        // The first element would be a valid scale by itself, but a list as a whole reads as the
        // default.
        QTest::newRow("a list") << QVariant(QStringList{QStringLiteral("1.3"), QStringLiteral("2")}) << 1.0;
        QTest::newRow("small") << QVariant(QStringLiteral("0.9")) << 0.9;
        QTest::newRow("large") << QVariant(QStringLiteral("1.15")) << 1.15;
        QTest::newRow("largest") << QVariant(1.3) << 1.3;
    }

    void textScaleReadsOnlyOfferedScales()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, reads);
        writeRaw(QStringLiteral("text_scale"), stored);
        open();
        QCOMPARE(AppPrefs::instance().textScale(), reads);
    }

    void unofferedTextScaleIsNotStored()
    {
        open();
        AppPrefs &prefs = AppPrefs::instance();
        // Starts from 1.15, not the default 1.0, so that keeping the old value can be told apart
        // from falling back to the default.
        runTask(prefs.setTextScale(1.15));
        // Attached after the accepted change, so any signal it records comes from the refused one.
        QSignalSpy changed(&prefs, &AppPrefs::textScaleChanged);
        runTask(prefs.setTextScale(0));
        QCOMPARE(prefs.textScale(), 1.15);
        QVERIFY(changed.isEmpty());
        // Loading again shows that the file kept 1.15 too, not just the object in memory.
        open();
        QCOMPARE(AppPrefs::instance().textScale(), 1.15);
    }

    // A damaged flag falls back to its own default, not to a common one: "banana" leaves sound on,
    // while "yes please" leaves the developer detail off. The text forms "true", "false" and "1"
    // and the number 0 count as real values.
    void damagedFlagsReadAsDefaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("reads");
        QTest::newRow("sound, a word") << "sound" << QVariant(QStringLiteral("banana")) << true;
        QTest::newRow("sound, a number") << "sound" << QVariant(QStringLiteral("7")) << true;
        QTest::newRow("sound off") << "sound" << QVariant(QStringLiteral("false")) << false;
        QTest::newRow("sound off, as 0") << "sound" << QVariant(0) << false;
        QTest::newRow("messages, empty") << "notify_message" << QVariant(QString()) << true;
        QTest::newRow("messages off") << "notify_message" << QVariant(false) << false;
        QTest::newRow("detail, a word") << "dev_detail" << QVariant(QStringLiteral("yes please")) << false;
        QTest::newRow("detail on") << "dev_detail" << QVariant(QStringLiteral("true")) << true;
        QTest::newRow("debug, a list") << "dev_debug" << QVariant(QStringList{QStringLiteral("true")}) << false;
        QTest::newRow("debug on, as 1") << "dev_debug" << QVariant(QStringLiteral("1")) << true;
        QTest::newRow("muted, a word") << "mute.4.a.b." << QVariant(QStringLiteral("loud")) << false;
        QTest::newRow("muted") << "mute.4.a.b." << QVariant(true) << true;
    }

    void damagedFlagsReadAsDefaults()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(bool, reads);
        writeRaw(key, stored);
        open();
        const AppPrefs &prefs = AppPrefs::instance();
        // Maps each stored key to the getter that reads it. A new row needs its key here as well:
        // an absent key yields an empty std::function, and calling that throws. The mute entry
        // shows how the key is built, "mute." followed by the room id.
        const QHash<QString, std::function<bool()>> flags{
            {QStringLiteral("sound"), [&prefs] { return prefs.sound(); }},
            {QStringLiteral("notify_message"), [&prefs] { return prefs.notifyMessage(); }},
            {QStringLiteral("dev_detail"), [&prefs] { return prefs.devDetail(); }},
            {QStringLiteral("dev_debug"), [&prefs] { return prefs.devDebug(); }},
            {QStringLiteral("mute.4.a.b."), [&prefs] { return prefs.isMuted(QStringLiteral("4.a.b.")); }},
        };
        QCOMPARE(flags.value(key)(), reads);
    }

    void undecodableDiagLogReadsEmpty_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not json") << "[{oops";
        QTest::newRow("object, not array") << R"({"at":1})";
        QTest::newRow("array of numbers") << "[1,2]";
        // A single element that is not an object empties the whole log; the good entries beside it
        // are not kept.
        QTest::newRow("mixed array") << R"([{"at":1},"x"])";
    }

    void undecodableDiagLogReadsEmpty()
    {
        QFETCH(QString, stored);
        writeRaw(QStringLiteral("diag_log"), stored);
        open();
        QVERIFY(AppPrefs::instance().diagLog().isEmpty());
    }

    // The room ids contain dots and end in one, so this also checks that such an id works as part
    // of a settings key.
    void hidingTwiceStoresOnceAndRoomsStayApart()
    {
        open();
        AppPrefs &prefs = AppPrefs::instance();
        const QString room = QStringLiteral("4.0a.0b.");
        runTask(prefs.hide(room, QStringLiteral("m1")));
        runTask(prefs.hide(room, QStringLiteral("m1")));
        runTask(prefs.hide(room, QStringLiteral("m2")));

        QSettings raw(_path, QSettings::IniFormat);
        // Counts the raw list because hiddenIn() returns a set, which would conceal a second "m1".
        // Three calls must leave two entries.
        QCOMPARE(raw.value(QStringLiteral("hidden.") + room).toStringList().size(), 2);
        QCOMPARE(prefs.hiddenIn(room), (QSet<QString>{QStringLiteral("m1"), QStringLiteral("m2")}));
        QVERIFY(prefs.hiddenIn(QStringLiteral("3.g1..")).isEmpty());
    }
};

// A QCoreApplication is enough here, as nothing in these tests needs a screen.
QTEST_GUILESS_MAIN(TestPrefs)
#include "tst_prefs.moc"

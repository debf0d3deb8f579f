#include "prefs/AppPrefs.h"

#include "CoroTest.h"

#include <QJsonObject>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using quillo::prefs::AppPrefs;
using quillo::test::runTask;

class TestPrefs : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString _path;

    void open() { runTask(AppPrefs::load(_path)); }

    void writeRaw(const QString &key, const QVariant &value)
    {
        QSettings store(_path, QSettings::IniFormat);
        store.setValue(key, value);
    }

private slots:
    void init()
    {
        _path = _dir.filePath(QStringLiteral("%1.ini").arg(QTest::currentTestFunction()));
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
        QVERIFY(prefs.hiddenIn(QStringLiteral("4.a.b.")).isEmpty());
    }

    void reopenedStoreKeepsValues()
    {
        open();
        AppPrefs &prefs = AppPrefs::instance();
        QSignalSpy scale(&prefs, &AppPrefs::textScaleChanged);
        QSignalSpy debug(&prefs, &AppPrefs::devDebugChanged);
        runTask(prefs.setTextScale(1.3));
        runTask(prefs.setDevDetail(true));
        runTask(prefs.setDevDebug(true));
        runTask(prefs.setSoundName(QStringLiteral("sparkle")));
        runTask(prefs.setBool(QStringLiteral("notify_friend"), false));
        runTask(prefs.saveDiagLog(QJsonArray{QJsonObject{{"at", 1}, {"kind", "info"}, {"where", "w"}, {"text", "t"}}}));
        QCOMPARE(scale.count(), 1);
        QCOMPARE(scale.first().first().toDouble(), 1.3);
        QCOMPARE(debug.count(), 1);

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
        writeRaw(QStringLiteral("sound"), false);
        QVERIFY(!AppPrefs::instance().sound());
    }

    void unknownSoundNameReadsDing_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("unknown") << "bell";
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

    void undecodableDiagLogReadsEmpty_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not json") << "[{oops";
        QTest::newRow("object, not array") << R"({"at":1})";
        QTest::newRow("array of numbers") << "[1,2]";
        QTest::newRow("mixed array") << R"([{"at":1},"x"])";
    }

    void undecodableDiagLogReadsEmpty()
    {
        QFETCH(QString, stored);
        writeRaw(QStringLiteral("diag_log"), stored);
        open();
        QVERIFY(AppPrefs::instance().diagLog().isEmpty());
    }

    void hidingTwiceStoresOnceAndRoomsStayApart()
    {
        open();
        AppPrefs &prefs = AppPrefs::instance();
        const QString room = QStringLiteral("4.0a.0b.");
        runTask(prefs.hide(room, QStringLiteral("m1")));
        runTask(prefs.hide(room, QStringLiteral("m1")));
        runTask(prefs.hide(room, QStringLiteral("m2")));

        QSettings raw(_path, QSettings::IniFormat);
        QCOMPARE(raw.value(QStringLiteral("hidden.") + room).toStringList().size(), 2);
        QCOMPARE(prefs.hiddenIn(room), (QSet<QString>{QStringLiteral("m1"), QStringLiteral("m2")}));
        QVERIFY(prefs.hiddenIn(QStringLiteral("3.g1..")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPrefs)
#include "tst_prefs.moc"

// Alerts follow the notification switches; sounds never fail.
#include "prefs/AppPrefs.h"
#include "prefs/Push.h"
#include "prefs/SoundPlayer.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "CoroTest.h"

using namespace quillo::prefs;

// The three tests that need preferences each load ini files of their own from `_dir`, so nothing
// one test stores shows up in another.
class AlertTest : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;

private slots:
    // An empty `played` means the alert must stay silent. Each notification switch governs its own
    // kind only: with messages off a friend request still sounds, and with friends off a message
    // does.
    void alertFollowsTheSwitches_data()
    {
        QTest::addColumn<bool>("friendRequest");
        QTest::addColumn<bool>("notifyMessage");
        QTest::addColumn<bool>("notifyFriend");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<QString>("soundName");
        QTest::addColumn<QString>("played");

        QTest::newRow("message, all on") << false << true << true << true << "pop" << "pop";
        QTest::newRow("message, messages off") << false << false << true << true << "pop" << "";
        QTest::newRow("friend, messages off") << true << false << true << true << "pop" << "pop";
        QTest::newRow("friend, friends off") << true << true << false << true << "pop" << "";
        QTest::newRow("message, friends off") << false << true << false << true << "sparkle" << "sparkle";
        QTest::newRow("sound off") << false << true << true << false << "pop" << "";
        // A name that is not offered is replaced by "ding" and does not silence the alert.
        QTest::newRow("unknown sound name") << true << true << true << true << "trumpet" << "ding";
    }

    void alertFollowsTheSwitches()
    {
        QFETCH(bool, friendRequest);
        QFETCH(bool, notifyMessage);
        QFETCH(bool, notifyFriend);
        QFETCH(bool, sound);
        QFETCH(QString, soundName);
        QFETCH(QString, played);

        // The row's tag names the file, so each row starts from its own store.
        const QString ini = _dir.filePath(QStringLiteral("%1.ini").arg(QTest::currentDataTag()));
        {
            // The inner scope ends the QSettings before the load; its destructor writes pending
            // values to the file.
            QSettings store(ini, QSettings::IniFormat);
            store.setValue(QStringLiteral("notify_message"), notifyMessage);
            store.setValue(QStringLiteral("notify_friend"), notifyFriend);
            store.setValue(QStringLiteral("sound"), sound);
            store.setValue(QStringLiteral("sound_name"), soundName);
        }
        quillo::test::runTask(AppPrefs::load(ini));
        AppPrefs &prefs = AppPrefs::instance();
        QSignalSpy requested(&prefs.soundPlayer(), &SoundPlayer::requested);
        prefs.alert(friendRequest);
        // The alert hands back nothing that is awaited here, so the event loop runs for 20 ms.
        // That also gives an unwanted sound in a silent row time to show up.
        QTest::qWait(20);
        QCOMPARE(requested.count(), played.isEmpty() ? 0 : 1);
        if (!played.isEmpty())
            QCOMPARE(requested.first().first().toString(), played);
    }

    // A muted room is silent while other rooms and friend requests still sound; a burst of
    // alerts makes one sound, and the next alert after a pause sounds again.
    void mutedRoomsAndBursts()
    {
        // Nothing is written to this file beforehand, so no room starts out muted.
        quillo::test::runTask(AppPrefs::load(_dir.filePath(QStringLiteral("mute.ini"))));
        AppPrefs &prefs = AppPrefs::instance();
        QVERIFY(!prefs.isMuted(QStringLiteral("r1")));
        quillo::test::runTask(prefs.setMuted(QStringLiteral("r1"), true));
        QVERIFY(prefs.isMuted(QStringLiteral("r1")));
        QVERIFY(!prefs.isMuted(QStringLiteral("r2")));

        QSignalSpy requested(&prefs.soundPlayer(), &SoundPlayer::requested);
        // This alert must also leave the burst limit untouched, because the loop below expects its
        // sound straight after it.
        prefs.alert(false, QStringLiteral("r1"));
        QTest::qWait(20);
        QCOMPARE(requested.count(), 0);

        // Rooms run from r2 (i = 0) to r51 (i = 49), so the muted r1 never occurs. Every seventh
        // alert is a friend request, which shows that both kinds share one burst limit.
        for (int i = 0; i < 500; ++i)
            prefs.alert(i % 7 == 0, QStringLiteral("r%1").arg(2 + i % 50));
        QTest::qWait(20);
        QCOMPARE(requested.count(), 1);

        // The extra 200 ms put the next alert clearly outside the burst time.
        QTest::qWait(AppPrefs::alertBurstMs + 200);
        prefs.alert(false, QStringLiteral("r2"));
        QTRY_COMPARE(requested.count(), 2);

        quillo::test::runTask(prefs.setMuted(QStringLiteral("r1"), false));
        QVERIFY(!prefs.isMuted(QStringLiteral("r1")));
    }

    void missingSoundStaysSilent()
    {
        quillo::test::runTask(AppPrefs::load(_dir.filePath(QStringLiteral("silent.ini"))));
        AppPrefs &prefs = AppPrefs::instance();
        // With no folder to play from, both requests must still be signalled and their tasks run
        // through.
        prefs.soundPlayer().setFolder(_dir.filePath(QStringLiteral("no-such-folder")));
        QSignalSpy requested(&prefs.soundPlayer(), &SoundPlayer::requested);
        quillo::test::runTask(prefs.playSound(QStringLiteral("sparkle")));
        // Without a name the request carries "ding" here, since this store holds no sound name.
        quillo::test::runTask(prefs.playSound());
        QCOMPARE(requested.count(), 2);
        QCOMPARE(requested.last().first().toString(), QStringLiteral("ding"));
    }

    // Runs the calls in the order start, attach, refresh, stop; none of them may leave a pending
    // room or ask for one to be opened.
    void pushCompletesAtOnce()
    {
        Push &push = Push::instance();
        QSignalSpy opened(&push, &Push::openRoom);
        quillo::test::runTask(push.start());
        quillo::test::runTask(push.attach());
        quillo::test::runTask(push.refreshSettings());
        quillo::test::runTask(push.stop(false));
        QVERIFY(!push.pendingRoomId().has_value());
        QCOMPARE(opened.count(), 0);
    }
};

QTEST_MAIN(AlertTest)
#include "tst_alert.moc"

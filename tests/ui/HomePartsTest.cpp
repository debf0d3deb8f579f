// The home screen's pieces that need no server: room times, one-line previews, activity reports.
#include "ui/home/ActivityReport.h"
#include "ui/home/RoomText.h"

#include <QDateTime>
#include <QTest>
#include <QTimer>

using namespace quillo::ui;

class HomePartsTest : public QObject {
    Q_OBJECT

private slots:
    void roomTimes_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("expected");
        const QDateTime now(QDate(2026, 3, 9), QTime(15, 30));
        QTest::newRow("never a message") << QDateTime::fromMSecsSinceEpoch(0, Qt::UTC) << QString();
        QTest::newRow("yesterday") << now.addDays(-1) << QStringLiteral("3/8");
        QTest::newRow("new year's day") << QDateTime(QDate(2026, 1, 1), QTime(9, 0)) << QStringLiteral("1/1");
        QTest::newRow("last year, same day") << now.addYears(-1) << QStringLiteral("3/9");
    }

    void roomTimes()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, expected);
        QCOMPARE(roomWhen(time, QDateTime(QDate(2026, 3, 9), QTime(15, 30))), expected);
    }

    void todayShowsTheTimeOfDay()
    {
        const QDateTime now(QDate(2026, 3, 9), QTime(15, 30));
        const QString when = roomWhen(QDateTime(QDate(2026, 3, 9), QTime(9, 5)), now);
        QVERIFY2(when.contains(QStringLiteral("9:05")), qPrintable(when));
        QVERIFY(!when.contains(QLatin1Char('/')));
    }

    void previewsOnOneLine_data()
    {
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one line") << "안녕" << "안녕";
        QTest::newRow("lines") << "안녕  \n  반가워\r\n내일 봐" << "안녕 반가워 내일 봐";
        QTest::newRow("empty lines between") << "a\n\n\nb" << "a b";
        QTest::newRow("inner blanks stay") << "a  b" << "a  b";
    }

    void previewsOnOneLine()
    {
        QFETCH(QString, preview);
        QFETCH(QString, expected);
        QCOMPARE(oneLine(preview), expected);
    }

    // Activity reports follow the user's last touch and the foreground.
    void activityReports()
    {
        QDateTime now = QDateTime(QDate(2026, 3, 9), QTime(10, 0), Qt::UTC);
        bool foreground = true;
        int reports = 0;
        ActivityReport activity([&] { ++reports; });
        activity.setClock([&] { return now; });
        activity.setForeground([&] { return foreground; });
        activity.touched();
        QCOMPARE(reports, 1); // the first touch is more than 55 s after 1970
        activity.start();
        QCOMPARE(reports, 2);
        QVERIFY(activity.timer()->isActive());
        QCOMPARE(activity.timer()->interval(), 60000);

        // Touches within 55 s of the last report send nothing.
        now = now.addSecs(30);
        activity.touched();
        QCOMPARE(reports, 2);
        now = now.addSecs(26);
        activity.touched();
        QCOMPARE(reports, 3);

        // A tick within 120 s of the last touch reports; later ones stop.
        now = now.addSecs(60);
        activity.reportActive(); // what each tick runs
        QCOMPARE(reports, 4);
        now = now.addSecs(61);
        activity.reportActive(); // what each tick runs
        QCOMPARE(reports, 4);
        // The next key press reports at once.
        activity.touched();
        QCOMPARE(reports, 5);

        // Not in the foreground: nothing.
        foreground = false;
        now = now.addSecs(120);
        activity.touched();
        activity.reportActive(); // what each tick runs
        QCOMPARE(reports, 5);
    }

};

QTEST_GUILESS_MAIN(HomePartsTest)
#include "HomePartsTest.moc"

// The home screen's pieces that need no server: room times, one-line previews, activity reports,
// the quick switcher's matching.
#include "ui/home/ActivityReport.h"
#include "ui/home/QuickMatch.h"
#include "ui/home/QuickSwitcher.h"
#include "ui/chat/MessageModel.h"
#include "ui/home/RoomText.h"

#include <QDateTime>
#include <QTest>
#include <QTimer>

using namespace quillo::ui;

// Each check runs on fixed dates or on a clock moved by hand, so no result depends on the day or
// the speed of the run.
class HomePartsTest : public QObject {
    Q_OBJECT

private slots:
    // The expected texts belong to a "now" of 9 March 2026, 15:30. roomTimes() builds the same
    // moment again, so the two must be changed together.
    void roomTimes_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("expected");
        const QDateTime now(QDate(2026, 3, 9), QTime(15, 30));
        // The epoch stands for a room without a message and gives an empty text, not a date in
        // 1970.
        QTest::newRow("never a message") << QDateTime::fromMSecsSinceEpoch(0, Qt::UTC) << QString();
        QTest::newRow("yesterday") << now.addDays(-1) << QStringLiteral("3/8");
        QTest::newRow("new year's day") << QDateTime(QDate(2026, 1, 1), QTime(9, 0)) << QStringLiteral("1/1");
        // 9 March 2025 shares month and day with "now". It must still come out as the date "3/9",
        // so the year counts when deciding whether a time is today.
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
        // Looks for the digits only, leaving room for other text around them. "9:05" also pins the
        // zero before a one-digit minute.
        QVERIFY2(when.contains(QStringLiteral("9:05")), qPrintable(when));
        // A slash would mean that the date form was chosen, as in "3/8".
        QVERIFY(!when.contains(QLatin1Char('/')));
        // The same form as the chat's time beside a message: one time, one way of writing it.
        const QDateTime message(QDate(2026, 3, 9), QTime(15, 32));
        // 15:32 lies two minutes after "now" but on the same day, so it still counts as today.
        QCOMPARE(roomWhen(message, now), timeText(message));
    }

    void previewsOnOneLine_data()
    {
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one line") << "안녕" << "안녕";
        // Blanks on both sides of a break vanish with it, and "\r\n" counts as one break, so each
        // join leaves a single space.
        QTest::newRow("lines") << "안녕  \n  반가워\r\n내일 봐" << "안녕 반가워 내일 봐";
        QTest::newRow("empty lines between") << "a\n\n\nb" << "a b";
        // Blanks are folded only where they touch a line break; two spaces within a line stay two.
        QTest::newRow("inner blanks stay") << "a  b" << "a  b";
    }

    void previewsOnOneLine()
    {
        QFETCH(QString, preview);
        QFETCH(QString, expected);
        QCOMPARE(oneLine(preview), expected);
    }

    // Activity reports follow the user's last touch and the foreground.
    void quickMatch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        // The index in the text where the match begins, or -1 for none. Blanks in the text count:
        // in "우리 가람이" the match starts at 3.
        QTest::addColumn<int>("at");
        QTest::newRow("empty query finds all") << QStringLiteral("가람") << QString() << 0;
        QTest::newRow("spaces only") << QStringLiteral("가람") << QStringLiteral("  ") << 0;
        QTest::newRow("substring") << QStringLiteral("우리 가람이") << QStringLiteral("가람") << 3;
        QTest::newRow("latin, any case") << QStringLiteral("Quillo Team") << QStringLiteral("tEAM") << 7;
        QTest::newRow("surrounding spaces ignored") << QStringLiteral("Quillo") << QStringLiteral(" quil ") << 0;
        QTest::newRow("not there") << QStringLiteral("가람") << QStringLiteral("나래") << -1;
        QTest::newRow("longer than the text") << QStringLiteral("가") << QStringLiteral("가람") << -1;
        // A lone consonant matches any syllable that begins with it: ㄱ fits 가 and ㄹ fits 람.
        QTest::newRow("initials") << QStringLiteral("가람") << QStringLiteral("ㄱㄹ") << 0;
        QTest::newRow("initials inside") << QStringLiteral("친구 가람") << QStringLiteral("ㄱㄹ") << 3;
        QTest::newRow("one initial") << QStringLiteral("다은") << QStringLiteral("ㅇ") << 1;
        QTest::newRow("initials in the wrong order") << QStringLiteral("가람") << QStringLiteral("ㄹㄱ") << -1;
        QTest::newRow("initial of another letter") << QStringLiteral("가람") << QStringLiteral("ㄱㅁ") << -1;
        // 까 begins with ㄲ, which is a different initial from ㄱ, not a doubled one that would match
        // half way.
        QTest::newRow("tense initial is its own") << QStringLiteral("까치") << QStringLiteral("ㄱ") << -1;
        QTest::newRow("syllable then initial") << QStringLiteral("가람") << QStringLiteral("가ㄹ") << 0;
        QTest::newRow("initial then syllable") << QStringLiteral("가람") << QStringLiteral("ㄱ람") << 0;
        QTest::newRow("full syllables must agree") << QStringLiteral("가람") << QStringLiteral("고ㄹ") << -1;
        QTest::newRow("initial cannot stand for a latin letter") << QStringLiteral("g람") << QStringLiteral("ㄱ람") << -1;
        // 가 has no final consonant yet, so as the last syllable of the query it also fits 각.
        QTest::newRow("being typed: open syllable") << QStringLiteral("각시") << QStringLiteral("가") << 0;
        // On the way to 가람 the input method shows 갈 until the next vowel moves ㄹ on. So 갈 fits 가
        // followed by a syllable that starts with ㄹ.
        QTest::newRow("being typed: final moves on") << QStringLiteral("가람") << QStringLiteral("갈") << 0;
        QTest::newRow("being typed: final of another initial") << QStringLiteral("가람") << QStringLiteral("간") << -1;
        QTest::newRow("being typed: only the last syllable") << QStringLiteral("가람숲") << QStringLiteral("기람") << -1;
        // The ㄹ of 갈 needs a next syllable to belong to, and the text ends after 가.
        QTest::newRow("final at the end of the text") << QStringLiteral("가") << QStringLiteral("갈") << -1;
        QTest::newRow("mixed with latin") << QStringLiteral("Quillo 개발팀") << QStringLiteral("ㄱㅂ") << 7;
    }

    void quickMatch()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(int, at);
        // The full name is needed because this slot has the same name and hides the function
        // within the class.
        QCOMPARE(quillo::ui::quickMatch(text, query), at);
    }

    // Titles that start with the query come first; otherwise the given order holds.
    void quickFilterOrder()
    {
        // For ㄱㄹ the matches start at 3 in r1, at 0 in u1 and at 1 in u2; r2 has none.
        const QList<QuickTarget> targets{{QuickTarget::Kind::room, QStringLiteral("r1"), QStringLiteral("우리 가람"), {}, true},
                                         {QuickTarget::Kind::room, QStringLiteral("r2"), QStringLiteral("나래"), {}, false},
                                         {QuickTarget::Kind::friend_, QStringLiteral("u1"), QStringLiteral("가람"), {}, false},
                                         {QuickTarget::Kind::friend_, QStringLiteral("u2"), QStringLiteral("강가람"), {}, false}};
        const QList<QuickTarget> found = quickFilter(targets, QStringLiteral("ㄱㄹ"));
        QStringList ids;
        for (const QuickTarget &target : found)
            ids << target.id;
        // u1 moves ahead because it matches at 0. r1 and u2 keep their given order although u2
        // matches earlier in its title, so the distance itself does not rank.
        QCOMPARE(ids, (QStringList{QStringLiteral("u1"), QStringLiteral("r1"), QStringLiteral("u2")}));
        QCOMPARE(quickFilter(targets, QString()).size(), targets.size());
    }

    void activityReports()
    {
        // The lambdas below hold these variables by reference, so changing one here changes what
        // the object sees at its next call.
        QDateTime now = QDateTime(QDate(2026, 3, 9), QTime(10, 0), Qt::UTC);
        bool foreground = true;
        int reports = 0;
        ActivityReport activity([&] { ++reports; });
        activity.setClock([&] { return now; });
        activity.setForeground([&] { return foreground; });
        activity.touched();
        QCOMPARE(reports, 1); // the first touch is more than 55 s after 1970
        activity.start();
        // Starting reports even though the touch just before it reported at the same clock time;
        // the 55 s limit does not hold it back.
        QCOMPARE(reports, 2);
        QVERIFY(activity.timer()->isActive());
        // No event loop runs in this test, so the timer itself never fires and the ticks are
        // called by hand.
        QCOMPARE(activity.timer()->interval(), 60000);

        // Touches within 55 s of the last report send nothing.
        now = now.addSecs(30);
        activity.touched();
        QCOMPARE(reports, 2);
        now = now.addSecs(26);
        // 30 + 26 = 56 s since the last report, just past the limit.
        activity.touched();
        QCOMPARE(reports, 3);

        // A tick within 120 s of the last touch reports; later ones stop.
        now = now.addSecs(60);
        activity.reportActive(); // what each tick runs
        QCOMPARE(reports, 4);
        now = now.addSecs(61);
        // 60 + 61 = 121 s since the last touch, just past the 120 s in which a tick still reports.
        activity.reportActive(); // what each tick runs
        QCOMPARE(reports, 4);
        // The next key press reports at once.
        activity.touched();
        QCOMPARE(reports, 5);

        // Not in the foreground: nothing.
        foreground = false;
        // Two minutes clear the 55 s limit, so only the missing foreground can hold this touch
        // back.
        now = now.addSecs(120);
        activity.touched();
        activity.reportActive(); // what each tick runs
        QCOMPARE(reports, 5);
    }

};

// Starts a QCoreApplication without a GUI, so a test that creates widgets cannot live here.
QTEST_GUILESS_MAIN(HomePartsTest)
#include "HomePartsTest.moc"

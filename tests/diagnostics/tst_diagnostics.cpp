/*
 * Checks the diagnostics log: how entries are masked, cut, ordered, saved, restored and printed,
 * and the short text made from an exception. The log cases work on the shared Diagnostics
 * instance, which is reset before each of them. A recorded entry can be read from entries() at
 * once, newest first, while the events signal and the change callback come later and need a
 * running event loop. That is why those cases spin or use the QTRY macros. dump() and load() carry
 * the log across a reset as a JSON array.
 */
#include "diagnostics/Diagnostics.h"
#include "diagnostics/Failures.h"

#include "CoroTest.h"

#include <QSignalSpy>
#include <QTest>

using namespace quillo::diagnostics;

class TestDiagnostics : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row. debugOffDoesNothing, for
    // one, counts on starting with an empty log and debug off.
    void init() { Diagnostics::reset(); }

    void masksSecrets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");

        // The token rows fix where a value ends: at &, a blank or a quote, with the text after it
        // kept.
        QTest::newRow("token query value up to &")
            << "GET /ws?token=abc.def&format=protobuf" << "GET /ws?token=<가림>&format=protobuf";
        QTest::newRow("token query value up to blank") << "url token=s3cr3t next" << "url token=<가림> next";
        QTest::newRow("token query value up to quote") << "\"u?token=s3cr3t\" x" << "\"u?token=<가림>\" x";
        QTest::newRow("bearer") << "Authorization: Bearer abc/+=._~-9 rest" << "Authorization: Bearer <가림> rest";
        QTest::newRow("basic with blanks") << "Basic   ZGVmYXVsdGtleTo=" << "Basic   <가림>";
        // The scheme word is matched with its case, so only the capitalised form counts as a
        // header.
        QTest::newRow("lower-case bearer untouched") << "bearer abc" << "bearer abc";
        // Three dot-joined parts are masked whole, with no key or scheme in front to give them
        // away.
        QTest::newRow("signed web token")
            << "got eyJhbGciOi.eyJ1aWQiOiJ4In0.sig_-x end" << "got <가림> end";
        // Only the value is replaced. The key, the blank after the colon and the neighbouring
        // fields come out as they went in.
        QTest::newRow("json password") << R"({"password": "pw1234", "email":"a@b.c"})"
                                       << R"({"password": "<가림>", "email":"a@b.c"})";
        QTest::newRow("json current") << R"({"current":"old1","next":"new2"})"
                                      << R"({"current":"<가림>","next":"new2"})";
        QTest::newRow("json refresh_token and token")
            << R"({"token":"t1","refresh_token" : "r2"})" << R"({"token":"<가림>","refresh_token" : "<가림>"})";
        // A key has to match in full: passwordHint merely begins with password.
        QTest::newRow("other keys untouched") << R"({"passwordHint":"x","user":"y"})"
                                              << R"({"passwordHint":"x","user":"y"})";
        QTest::newRow("plain text") << "평범한 문장입니다" << "평범한 문장입니다";
    }

    void masksSecrets()
    {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(maskSecrets(text), masked);
    }

    void entryTextIsTrimmedMaskedAndCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");

        QTest::newRow("trimmed before masking") << "\n  token=abc \t\n" << "token=<가림>";
        QTest::newRow("500 kept whole") << QString(500, u'a') << QString(500, u'a');
        // The ellipsis comes on top of the 500 kept characters, so the stored text is 501 long.
        QTest::newRow("501 cut to 500 and ellipsis") << QString(501, u'a') << QString(500, u'a') + QChar(0x2026);
        // 504 characters go in, but trimming comes before the length check, so 500 remain and no
        // ellipsis is added.
        QTest::newRow("blanks do not count") << "  " + QString(500, u'b') + "  " << QString(500, u'b');
    }

    void entryTextIsTrimmedMaskedAndCut()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        Diagnostics::instance().info(QStringLiteral("로그인"), text);
        QCOMPARE(Diagnostics::instance().entries().first().text, stored);
    }

    void keepsNewest200()
    {
        Diagnostics &log = Diagnostics::instance();
        // One entry more than the log holds: "1" falls out, leaving "201" first and "2" last.
        for (int i = 1; i <= 201; ++i)
            log.error(QStringLiteral("where"), QString::number(i));
        QCOMPARE(log.entries().size(), 200);
        QCOMPARE(log.entries().first().text, QStringLiteral("201"));
        QCOMPARE(log.entries().last().text, QStringLiteral("2"));
        const QJsonArray stored = log.dump();
        QCOMPARE(stored.size(), 200);
        QCOMPARE(stored.first().toObject().value("text").toString(), QStringLiteral("201"));
    }

    void savesOnceOneSecondAfterBurst()
    {
        Diagnostics &log = Diagnostics::instance();
        int saves = 0;
        log.setChangeCallback([&saves] { ++saves; });
        // The entries are 300 ms apart and the loop ends 1500 ms after the first one. A wait
        // counted from the first entry would have saved by then.
        for (int i = 0; i < 5; ++i) {
            log.info(QStringLiteral("상태"), QString::number(i));
            quillo::test::spin(300);
        }
        QCOMPARE(saves, 0); // each entry restarted the one-second wait
        QTRY_COMPARE_WITH_TIMEOUT(saves, 1, 3000);
        // Longer than another one-second wait, so a second save would show up here.
        quillo::test::spin(1500);
        QCOMPARE(saves, 1);
    }

    void debugOffDoesNothing()
    {
        Diagnostics &log = Diagnostics::instance();
        int saves = 0;
        log.setChangeCallback([&saves] { ++saves; });
        QSignalSpy events(&log, &Diagnostics::events);

        log.debug(QStringLiteral("RPC chat_list"), QStringLiteral("12 ms"));
        // Outlasts the one-second save delay, so a zero count means no save was scheduled.
        quillo::test::spin(1300);
        QCOMPARE(log.entries().size(), 0);
        QCOMPARE(events.count(), 0);
        QCOMPARE(saves, 0);

        log.setDebugEnabled(true);
        log.debug(QStringLiteral("RPC chat_list"), QStringLiteral("12 ms"));
        QCOMPARE(log.entries().first().kind, DiagKind::debug);
        QTRY_COMPARE(events.count(), 1);
    }

    void eventsArriveFromTheEventLoop()
    {
        Diagnostics &log = Diagnostics::instance();
        QSignalSpy events(&log, &Diagnostics::events);
        log.error(QStringLiteral("로그인"), QStringLiteral("Bearer abc"));
        // Still zero right after error() returns: the signal is not emitted inside the call, so a
        // listener never runs in the middle of the code that logs.
        QCOMPARE(events.count(), 0);
        QTRY_COMPARE(events.count(), 1);
        const auto entry = events.first().first().value<DiagEntry>();
        QCOMPARE(entry.text, QStringLiteral("Bearer <가림>"));
    }

    void restartRestoresLogNewestFirst()
    {
        Diagnostics &log = Diagnostics::instance();
        log.error(QStringLiteral("a"), QStringLiteral("first"));
        log.info(QStringLiteral("b"), QStringLiteral("second"));
        const QJsonArray stored = log.dump();

        // The log reference is not used past this point. Fetching instance() again keeps the test
        // valid whether or not reset() replaces the object.
        Diagnostics::reset();
        QSignalSpy events(&Diagnostics::instance(), &Diagnostics::events);
        int saves = 0;
        Diagnostics::instance().setChangeCallback([&saves] { ++saves; });
        Diagnostics::instance().load(stored);

        const auto &entries = Diagnostics::instance().entries();
        QCOMPARE(entries.size(), 2);
        // The dump is newest first already, so load() has to keep its order; putting each element
        // in front would turn it round.
        QCOMPARE(entries[0].text, QStringLiteral("second"));
        QCOMPARE(entries[0].kind, DiagKind::info);
        QCOMPARE(entries[1].where, QStringLiteral("a"));
        QCOMPARE(entries[1].kind, DiagKind::error);
        QCOMPARE(entries[1].at.toMSecsSinceEpoch(), stored[1].toObject().value("at").toInteger());
        // Past the save delay: restored entries are neither announced as events nor written back.
        quillo::test::spin(1200);
        QCOMPARE(events.count(), 0);
        QCOMPARE(saves, 0);
    }

    void loadDropsMalformedElements()
    {
        // The three bad elements each fail for one reason: an unknown kind, no time, not an
        // object. They are skipped one by one, and the good ones keep their order.
        const QJsonArray stored = {
            QJsonObject{{"at", 1000}, {"kind", "error"}, {"where", "w"}, {"text", "kept"}},
            QJsonObject{{"at", 1000}, {"kind", "fatal"}, {"where", "w"}, {"text", "unknown kind"}},
            QJsonObject{{"kind", "info"}, {"where", "w"}, {"text", "no time"}},
            QJsonValue(42),
            QJsonObject{{"at", 2000}, {"kind", "debug"}, {"where", "w"}, {"text", "kept too"}},
        };
        Diagnostics::instance().load(stored);
        const auto &entries = Diagnostics::instance().entries();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].text, QStringLiteral("kept"));
        QCOMPARE(entries[1].text, QStringLiteral("kept too"));
    }

    void clearStoresTheEmptyLog()
    {
        Diagnostics &log = Diagnostics::instance();
        log.info(QStringLiteral("a"), QStringLiteral("b"));
        // Starts non-empty, so it can only become empty through the callback, which dumps the log
        // as it stands when the save runs.
        QJsonArray saved = {1};
        log.setChangeCallback([&] { saved = log.dump(); });
        log.clear();
        QTRY_VERIFY_WITH_TIMEOUT(saved.isEmpty(), 3000);
    }

    void oneLineForm()
    {
        // Month and day are printed without padding, the time with it: 3/7 but 09:05:02.
        DiagEntry entry{QDateTime(QDate(2026, 3, 7), QTime(9, 5, 2)), DiagKind::error, QStringLiteral("로그인"),
                        QStringLiteral("실패")};
        QCOMPARE(entry.toString(), QStringLiteral("3/7 09:05:02 [오류] 로그인 · 실패"));
        entry.kind = DiagKind::debug;
        entry.at = QDateTime(QDate(2026, 12, 25), QTime(23, 59, 59));
        QCOMPARE(entry.toString(), QStringLiteral("12/25 23:59:59 [디버그] 로그인 · 실패"));
    }

    void shortForm_data()
    {
        QTest::addColumn<QString>("expected");
        // Rows carry a number instead of an exception; the switch in shortForm() builds the
        // matching one.
        QTest::addColumn<int>("which");
        QTest::newRow("time-out with message") << "connection timeout: 4000 ms" << 0;
        QTest::newRow("refused without message") << "connection refused" << 1;
        QTest::newRow("other error first line") << "first line" << 2;
    }

    void shortForm()
    {
        QFETCH(QString, expected);
        QFETCH(int, which);
        switch (which) {
        case 0: QCOMPARE(_short(TransportError(TransportError::Kind::Timeout, "4000 ms")), expected); break;
        // With no detail the colon goes too, leaving just the phrase for the kind.
        case 1: QCOMPARE(_short(TransportError(TransportError::Kind::ConnectionRefused, {})), expected); break;
        default: QCOMPARE(_short(std::runtime_error("first line\nsecond line")), expected); break;
        }
    }
};

QTEST_GUILESS_MAIN(TestDiagnostics)
#include "tst_diagnostics.moc"

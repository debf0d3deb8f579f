// Bubble colour codes and the status icon table.
#include "ui/kit/BubbleColors.h"
#include "ui/kit/StatusIcons.h"

#include <QTest>


// Checks how colour codes and status keys turn into values the interface can show, and how colours
// are written back as codes. Most tests are table-driven: Qt Test runs the slot ending in _data
// first, then calls the matching slot once per row, where QFETCH reads the columns by name. The
// remaining slots run once and cover round trips, the luminance threshold and the table order. The
// tests share only the constant colours below, so they do not depend on running order.
Q_DECLARE_METATYPE(std::optional<QString>)
using namespace quillo::ui;

namespace {

// As a text colour, white is expected on dark bubbles and brown on light ones; blue is the bubble
// expected when the first item of a code cannot be read.
const QColor white(0xFF, 0xFF, 0xFF);
const QColor brown(0x1E, 0x14, 0x00);
const QColor blue(0x2F, 0x6B, 0xD8);

// Being local to this test, it shows that hasStatus() accepts a type the ui headers cannot know.
// It is filled by position, so reordering the fields would silently swap the strings.
struct Card {
    QString name;
    QString status;
    QString statusIcon;
};

} // namespace

// Each _data slot must keep the name of its partner plus the suffix, or the partner runs without
// rows and its QFETCH fails.
class ColorCodesTest : public QObject {
    Q_OBJECT

private slots:
    void bubbleOf_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QColor>("bubble");
        QTest::addColumn<QColor>("text");

        QTest::newRow("upper hex") << "#2E9A5A" << QColor(0x2E, 0x9A, 0x5A) << white;
        QTest::newRow("lower hex") << "#abcdef" << QColor(0xAB, 0xCD, 0xEF) << white;
        QTest::newRow("lower hex, light") << "#f0e8d8" << QColor(0xF0, 0xE8, 0xD8) << brown;
        QTest::newRow("spaces around") << "  #FFFFFF \t" << white << brown;
        QTest::newRow("palette green") << "green" << QColor(0x2E, 0x9A, 0x5A) << white;
        QTest::newRow("palette orange") << "orange" << QColor(0xF2, 0xA7, 0x2E) << white;
        // A palette name counts only as the whole code: followed by a text item it falls back to
        // blue, yet the text item is still used.
        QTest::newRow("palette name with text") << "green/#000000" << blue << QColor(0, 0, 0);
        QTest::newRow("empty") << "" << blue << white;
        QTest::newRow("five digits") << "#12345" << blue << white;
        QTest::newRow("seven digits") << "#1234567" << blue << white;
        QTest::newRow("letter beyond F") << "#12345G" << blue << white;
        QTest::newRow("no hash") << "2E9A5A" << blue << white;
        QTest::newRow("palette in caps") << "GREEN" << blue << white;
        QTest::newRow("readable text") << "#000000/#FFEE00" << QColor(0, 0, 0) << QColor(0xFF, 0xEE, 0x00);
        // An unreadable text item is dropped and the colour is chosen from the bubble, so white
        // gets brown text.
        QTest::newRow("unreadable text") << "#FFFFFF/#XYZ" << white << brown;
        QTest::newRow("empty text item") << "#FFFFFF/" << white << brown;
        QTest::newRow("third item ignored") << "#000000/#FFFFFF/#123456" << QColor(0, 0, 0) << white;
        // The two items fail independently: a bad bubble turns blue without losing the valid text
        // colour.
        QTest::newRow("bad bubble, good text") << "#zzzzzz/#FFEE00" << blue << QColor(0xFF, 0xEE, 0x00);
        QTest::newRow("spaces around text item") << "#000000/ #FF0000 " << QColor(0, 0, 0) << QColor(0xFF, 0, 0);
    }

    void bubbleOf()
    {
        QFETCH(QString, code);
        QFETCH(QColor, bubble);
        QFETCH(QColor, text);
        // The qualification is needed because the slot of the same name hides the namespace
        // function inside this class.
        const BubbleColor color = quillo::ui::bubbleOf(code);
        QCOMPARE(color.bubble.rgba(), bubble.rgba());
        QCOMPARE(color.text.rgba(), text.rgba());
    }

    void codesAreWrittenInUpperCaseHex()
    {
        QCOMPARE(hexOf(QColor(0x0a, 0x0b, 0x0c)), QStringLiteral("#0A0B0C"));
        // Alpha is not written: 0x10 leaves no trace in the code.
        QCOMPARE(hexOf(QColor(0x12, 0x34, 0x56, 0x10)), QStringLiteral("#123456"));
        QCOMPARE(bubbleCode(quillo::ui::bubbleOf("#abcdef").bubble), QStringLiteral("#ABCDEF"));
        QCOMPARE(bubbleCode(quillo::ui::bubbleOf("green").bubble), QStringLiteral("#2E9A5A"));
        QCOMPARE(bubbleCode(QColor(1, 2, 3), QColor(255, 255, 255)), QStringLiteral("#010203/#FFFFFF"));
        // A written code reads back as the same colours.
        const BubbleColor roundTrip = quillo::ui::bubbleOf(bubbleCode(QColor(9, 99, 199), QColor(250, 1, 2)));
        QCOMPARE(roundTrip, (BubbleColor{QColor(9, 99, 199), QColor(250, 1, 2)}));
    }

    // Outer whitespace is trimmed, then exactly a hash and six hex digits must remain, so the
    // three- and eight-digit forms are refused.
    void hexItem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::newRow("plain") << "#A1B2C3" << true;
        QTest::newRow("trimmed") << "\n #a1b2c3 " << true;
        QTest::newRow("inner space") << "# A1B2C3" << false;
        QTest::newRow("alpha") << "#FFA1B2C3" << false;
        QTest::newRow("short form") << "#ABC" << false;
        QTest::newRow("trailing junk") << "#A1B2C3x" << false;
    }

    void hexItem()
    {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QCOMPARE(_hex(text).has_value(), readable);
    }

    // Only a luminance strictly above 0.6 turns the text dark.
    void textColourThreshold()
    {
        QColor below, above;
        // Stops at the first grey above 0.6, leaving the last one at or under it in below, so the
        // two checks sit right at the switch.
        for (int level = 0; level < 256 && !above.isValid(); ++level) {
            const QColor grey(level, level, level);
            if (relativeLuminance(grey) <= 0.6)
                below = grey;
            else
                above = grey;
        }
        QVERIFY(below.isValid() && above.isValid());
        QCOMPARE(autoTextColor(below).rgba(), white.rgba());
        QCOMPARE(autoTextColor(above).rgba(), brown.rgba());
        QCOMPARE(relativeLuminance(white), 1.0);
        // QCOMPARE compares doubles with a relative tolerance, which shrinks to nothing at zero,
        // so black must give exactly 0.0.
        QCOMPARE(relativeLuminance(QColor(0, 0, 0)), 0.0);
    }

    void statusIconOf_data()
    {
        // The optional type is declared as a metatype at the top so that it can serve as a column.
        QTest::addColumn<std::optional<QString>>("key");
        QTest::addColumn<QString>("label");
        QTest::newRow("busy") << std::optional<QString>("busy") << "바쁨";
        QTest::newRow("break") << std::optional<QString>("break") << "브레이크 타임";
        QTest::newRow("sleep") << std::optional<QString>("sleep") << "자는중";
        QTest::newRow("empty") << std::optional<QString>("") << "";
        QTest::newRow("unknown") << std::optional<QString>("party") << "";
        QTest::newRow("wrong case") << std::optional<QString>("Busy") << "";
        QTest::newRow("none") << std::optional<QString>() << "";
    }

    void statusIconOf()
    {
        QFETCH(std::optional<QString>, key);
        QFETCH(QString, label);
        const std::optional<StatusIcon> icon = quillo::ui::statusIconOf(key);
        // A missing icon becomes a null QString, which equals the empty label in the rows that
        // expect no match.
        QCOMPARE(icon ? icon->label : QString(), label);
    }

    void statusTableOrder()
    {
        QStringList keys;
        for (const StatusIcon &icon : statusIcons())
            keys.append(icon.key);
        // The list comparison is element by element, so adding, removing or moving an icon
        // requires changing this list too.
        QCOMPARE(keys, QStringList({"busy", "class", "unavailable", "travel", "meal", "break", "game", "workout",
                                    "sleep"}));
    }

    void hasStatus_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("has");
        QTest::newRow("nothing") << "" << "" << false;
        // An icon key counts only if it is known, whereas a message is enough by itself.
        QTest::newRow("unknown icon only") << "" << "party" << false;
        QTest::newRow("known icon") << "" << "meal" << true;
        QTest::newRow("message") << "점심 먹는 중" << "" << true;
    }

    void hasStatus()
    {
        QFETCH(QString, status);
        QFETCH(QString, icon);
        QFETCH(bool, has);
        QCOMPARE(quillo::ui::hasStatus(Card{QStringLiteral("민지"), status, icon}), has);
    }
};


// Generates main(). The moc include follows the class because the generated code needs its full
// definition, which exists only in this source file.
QTEST_MAIN(ColorCodesTest)
#include "ColorCodesTest.moc"

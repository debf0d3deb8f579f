// The message box's keys, input-method composition, picture paste and limit, and the emoji list.
#include "Accessible.h"
#include "ui/chat/ChatInput.h"
#include "ui/chat/EmojiData.h"
#include "ui/chat/EmojiPanel.h"
#include "ui/chat/MessageBox.h"
#include "ui/kit/Theme.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

using namespace quillo::ui;

namespace {

// Sends unfinished composition text and no commit string, so the box shows the text as preedit
// without having it in its document. A second call replaces the preedit of the first, as when ㅇ
// grows into 요.
void preedit(MessageBox &box, const QString &text)
{
    QInputMethodEvent event(text, {});
    // sendEvent delivers before it returns and does not take ownership, so an event on the stack
    // will do; a posted event would have to come from the heap.
    QApplication::sendEvent(&box, &event);
}

// Through the clipboard, as Ctrl+V does; the clipboard takes the data.
void paste(MessageBox &box, QMimeData *data)
{
    // The clipboard owns the data from here on, so callers pass a fresh heap object for each paste
    // and must not delete it.
    QGuiApplication::clipboard()->setMimeData(data);
    box.paste();
}

// Ends a composition the way an input method does. The default event carries an empty preedit, so
// the running preedit is cleared while the commit string goes into the document.
void commit(MessageBox &box, const QString &text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(&box, &event);
}

} // namespace

// QTest runs each private slot as a test and feeds a slot from the one with the same name plus
// _data, row by row. Tests that need a box make their own, so what carries over between them is
// global: the theme, the clipboard and the list of recent emoji.
class MessageBoxTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests. The theme is set on the application first, so boxes made later
    // are measured with it.
    void initTestCase() { applyTheme(*qApp); }

    void enterSendsShiftEnterBreaks()
    {
        MessageBox box;
        box.show();
        // Only the spy listens to the signal, so nothing here reacts to a send. That is why the
        // text can be compared again, unchanged, after two sends.
        QSignalSpy sends(&box, &MessageBox::sendRequested);
        QTest::keyClicks(&box, QStringLiteral("hello"));
        QTest::keyClick(&box, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(&box, QStringLiteral("world"));
        QCOMPARE(sends.count(), 0);
        QCOMPARE(box.text(), QStringLiteral("hello\nworld"));
        // The keypad's Enter is a key code of its own and arrives with KeypadModifier set, so a
        // handler that looks for Key_Return or for no modifiers at all would miss it.
        QTest::keyClick(&box, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(sends.count(), 1);
        QTest::keyClick(&box, Qt::Key_Return);
        QCOMPARE(sends.count(), 2);
        // Enter never lands in the text; auto-repeat is not a new send.
        QCOMPARE(box.text(), QStringLiteral("hello\nworld"));
        // keyClick has no argument for auto-repeat, so the event is built by hand; the last
        // argument, true, marks it as a repeat. The count has to stay at 2.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(&box, &repeat);
        QCOMPARE(sends.count(), 2);
    }

    // Enter in the middle of a Korean syllable sends once the syllable is committed, with it.
    void enterDuringComposition()
    {
        MessageBox box;
        box.show();
        QSignalSpy sends(&box, &MessageBox::sendRequested);
        // After these three calls the document holds 안녕하세 while 요 exists only as preedit. A send
        // at this point would lose the last syllable.
        commit(box, QStringLiteral("안녕하세"));
        preedit(box, QStringLiteral("ㅇ"));
        preedit(box, QStringLiteral("요"));
        QVERIFY(box.composing());
        QTest::keyClick(&box, Qt::Key_Return);
        // Gives a send that was queued by mistake the chance to arrive before the count is checked
        // to be 0.
        QCoreApplication::processEvents();
        QCOMPARE(sends.count(), 0);
        // The key press is remembered as a pending send instead of being dropped. The commit that
        // follows completes the text and sets it off.
        QVERIFY(box.sendPending());
        commit(box, QStringLiteral("요"));
        QCOMPARE(box.text(), QStringLiteral("안녕하세요"));
        // Waits through the event loop, since the send may come after the commit event has
        // returned. It must come once, and the pending mark must then be gone.
        QTRY_COMPARE(sends.count(), 1);
        QVERIFY(!box.sendPending());
    }

    void limit()
    {
        MessageBox box;
        box.setPlainText(QString(9999, QLatin1Char('a')));
        // setPlainText leaves the cursor at the start. Without this move the letters would go in
        // front of the text and its ending would show nothing.
        box.moveCursor(QTextCursor::End);
        // 9999 letters leave room for one more, so of "bcd" only the b is kept: 9999 + 1 = 10000,
        // and the text ends with "ab".
        box.insertPlainText(QStringLiteral("bcd"));
        QCOMPARE(box.text().size(), MessageBox::maxLength);
        QVERIFY(box.text().endsWith(QStringLiteral("ab")));
        // A surrogate pair at the limit is dropped whole.
        box.setPlainText(QString(9999, QLatin1Char('a')));
        box.moveCursor(QTextCursor::End);
        // The emoji takes two UTF-16 units, which would make 10001. Cutting at the limit would
        // leave half a pair, so the size stays at 9999 and not 10000.
        box.insertPlainText(QStringLiteral("😀"));
        QCOMPARE(box.text().size(), 9999);
    }

    void heightGrowsToFiveLines()
    {
        MessageBox box;
        // The width is fixed before measuring and the lines are one or two digits long, so only
        // the line breaks add height, not wrapping.
        box.resize(300, box.height());
        box.show();
        // Heights are compared with each other and not with pixel values, which would depend on
        // the font.
        const int one = box.height();
        box.setPlainText(QStringLiteral("1\n2\n3"));
        const int three = box.height();
        box.setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8"));
        const int eight = box.height();
        QVERIFY(three > one);
        QVERIFY(eight > three);
        box.setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"));
        // Ten lines must be as tall as eight, which shows that the growth has already stopped by
        // then.
        QCOMPARE(box.height(), eight);
    }

    // The hint wraps in a narrow window; the empty box grows to show it whole.
    void emptyBoxShowsItsWholeHint_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("narrow window") << 220 << true;
        QTest::newRow("wide window") << 900 << false;
    }

    void emptyBoxShowsItsWholeHint()
    {
        QFETCH(int, width);
        QFETCH(bool, wraps);
        MessageBox box;
        box.resize(width, box.height());
        box.show();
        // One syllable makes the box non-empty, so the hint no longer counts and the height of a
        // single line can be taken as the measure.
        box.setPlainText(QStringLiteral("가"));
        const int oneLine = box.height();
        box.clear();
        // The document margin lies on both sides, so it is taken off the width for wrapping and
        // added to the height below.
        const int margin = int(2 * box.document()->documentMargin());
        // Works out the hint's wrapped size independently of the box. Only the width limits it;
        // 1000 is just a height large enough not to matter.
        const QRect hint = box.fontMetrics().boundingRect(QRect(0, 0, box.viewport()->width() - margin, 1000),
                                                          Qt::TextWordWrap, box.placeholderText());
        QVERIFY(box.viewport()->height() >= hint.height() + margin);
        // One comparison serves both rows: the narrow box must be taller than a single line, and
        // the wide one must not be.
        QCOMPARE(box.height() > oneLine, wraps);
    }

    void pastedPicturesAreHandedOn()
    {
        MessageBox box;
        QSignalSpy pictures(&box, &MessageBox::pictureInserted);
        auto *gif = new QMimeData;
        // This is only the beginning of a GIF and cannot be decoded, so the signal must not depend
        // on decoding it. The bytes are offered under image/gif, and that type has to come
        // through.
        gif->setData(QStringLiteral("image/gif"), QByteArray("GIF89a..."));
        paste(box, gif);
        QCOMPARE(pictures.count(), 1);
        QCOMPARE(pictures[0][1].toString(), QStringLiteral("image/gif"));

        auto *decoded = new QMimeData;
        QImage image(8, 8, QImage::Format_ARGB32);
        // A new QImage has uninitialised pixels, so it is filled before use.
        image.fill(Qt::red);
        // Pixels without encoded bytes, as when a picture is copied from another program. The box
        // has to encode them itself, which is why the type is PNG this time.
        decoded->setImageData(image);
        paste(box, decoded);
        QCOMPARE(pictures.count(), 2);
        QCOMPARE(pictures[1][1].toString(), QStringLiteral("image/png"));
        // The signal's first argument holds the encoded bytes and the second their type. Decoding
        // the bytes again proves that they are a whole picture of the same size.
        QCOMPARE(QImage::fromData(pictures[1][0].toByteArray()).size(), QSize(8, 8));
        QVERIFY(box.text().isEmpty());

        auto *text = new QMimeData;
        text->setText(QStringLiteral("그냥 글"));
        paste(box, text);
        // The count stays at 2: plain text takes the ordinary way into the box and is not reported
        // as a picture.
        QCOMPARE(pictures.count(), 2);
        QCOMPARE(box.text(), QStringLiteral("그냥 글"));
    }

    void emojiList()
    {
        // The list is nested: a group holds emoji, and an emoji is a list of its forms with the
        // plain one first.
        const QList<EmojiGroup> &groups = emojiGroups();
        QCOMPARE(groups.size(), 9);
        QCOMPARE(groups.first().name, QStringLiteral("표정과 감정"));
        QCOMPARE(groups.first().emoji.first().first(), QStringLiteral("😀"));
        // The checks on the waving hand sit inside an if, so without this flag the test would pass
        // even if the hand were absent.
        bool wave = false;
        for (const EmojiGroup &group : groups) {
            // In Unicode's emoji data this group holds skin tones and hair parts, which are not
            // meant to be picked on their own.
            QVERIFY(group.name != QLatin1String("Component"));
            for (const QStringList &forms : group.emoji) {
                if (forms.first() == QStringLiteral("👋")) {
                    wave = true;
                    // The plain hand and its five skin tones make six forms, starting with the
                    // lightest tone after the plain one.
                    QCOMPARE(forms.size(), 6);
                    QCOMPARE(forms[1], QStringLiteral("👋🏻"));
                }
            }
        }
        QVERIFY(wave);
    }

    // The names screen readers say come with the application, in Korean.
    void emojiNames_data()
    {
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<QString>("name");
        // QTest reads these literals as UTF-8 into the QString columns, so they need no
        // QStringLiteral.
        QTest::newRow("face") << "😀" << "활짝 웃는 얼굴";
        // The name is put together from the base emoji's name and the name of its tone.
        QTest::newRow("skin tone") << "👋🏻" << "흔드는 손: 하얀 피부";
        // The text is two code points, the face and a variation selector, and the selector must
        // not keep the name from being found.
        QTest::newRow("with variation selector") << "☺️" << "웃는 얼굴";
        QTest::newRow("unknown stays itself") << "x" << "x";
    }
    void emojiNames()
    {
        QFETCH(QString, emoji);
        QFETCH(QString, name);
        QCOMPARE(emojiName(emoji), name);
    }

    // Texts of nothing but emoji (blanks between them allowed) and how many; 0 otherwise.
    void emojiOnlyTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("one") << "😀" << 1;
        // Blanks at either end and in the middle are skipped, so three emoji are left to count.
        QTest::newRow("three with blanks") << " 😀😂 😍 " << 3;
        QTest::newRow("skin tone is one") << "👋🏽" << 1;
        // Three people held together by two zero-width joiners are five code points but one
        // picture on screen, so the count is 1.
        QTest::newRow("family sequence is one") << "👨‍👩‍👧" << 1;
        QTest::newRow("heart without selector") << "❤" << 1;
        // A flag is a pair of regional indicator letters, here K and R, and the pair counts as
        // one.
        QTest::newRow("flag") << "🇰🇷" << 1;
        // A single word takes the whole result to 0; the emoji before it is not counted on its
        // own.
        QTest::newRow("with a word") << "😀 좋아" << 0;
        // Unicode gives plain digits the Emoji property too, so a test on that property alone
        // would wrongly count this one.
        QTest::newRow("digit") << "1" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void emojiOnlyTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QCOMPARE(emojiOnlyCount(text), count);
    }

    // The grid is a list a screen reader reads by name and acts on; the keyboard walks it.
    void emojiGridAnswersScreenReadersAndKeys()
    {
        MessageBox box;
        EmojiPicker picker(&box);
        picker.resize(400, 300);
        picker.show();
        // The window has to be on screen before cells are asked for their place and clicked.
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        EmojiGrid *grid = picker.grid();
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(grid);
        QVERIFY(list && list->childCount() > 100);
        QAccessibleInterface *first = list->child(0);
        QCOMPARE(first->text(QAccessible::Name), QStringLiteral("활짝 웃는 얼굴"));
        QVERIFY(first->actionInterface());
        // On an ordinary Qt list item the toggle action changes the selection. Here it has to type
        // the emoji into the box and leave nothing selected.
        first->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(box.text(), QStringLiteral("😀"));
        QVERIFY(grid->selectionModel()->selectedIndexes().isEmpty());

        grid->setFocus();
        // Row 0 is made current so that the keys have a known start: Right goes to row 1 and
        // Return types it after the 😀 already in the box.
        grid->setCurrentIndex(grid->model()->index(0, 0));
        QTest::keyClick(grid, Qt::Key_Right);
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(box.text(), QStringLiteral("😀") + grid->model()->index(1, 0).data().toString());
        // A click types without selecting anything.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(2, 0)).center());
        QVERIFY(box.text().endsWith(grid->model()->index(2, 0).data().toString()));
        QVERIFY(grid->selectionModel()->selectedIndexes().isEmpty());
    }

    // Every emoji owns its whole grid cell, at any panel width: drawn in its middle, and a click
    // near the cell's bottom corner types it.
    void emojiCellsFillTheGrid_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 420;
        QTest::newRow("wide") << 840;
    }
    void emojiCellsFillTheGrid()
    {
        QFETCH(int, width);
        MessageBox box;
        EmojiPicker picker(&box);
        picker.resize(width, 300);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        EmojiGrid *grid = picker.grid();
        const QSize cell = grid->gridSize();
        // The cell width depends on the width of the panel but must stay between 36 and 56 pixels
        // in both rows of data.
        QVERIFY(cell.width() <= 56 && cell.width() >= 36);
        const QModelIndex second = grid->model()->index(1, 0);
        const QRect item = grid->visualRect(second);
        // The item's rectangle equals the grid step, so there is no gap between cells where a
        // click would be lost.
        QCOMPARE(item.size(), cell);
        // Three pixels inside the corner is well away from the middle, so this fails if only the
        // drawn emoji takes clicks.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, item.bottomRight() - QPoint(3, 3));
        QCOMPARE(box.text(), second.data().toString());
    }

    // The panel's tabs and stickers and the input bar's round buttons are controls of their own:
    // named, reached with Tab, and their accessibility action does what a click does.
    void panelAndInputBarAnswerScreenReaders()
    {
        ChatInput input(nullptr, {});
        input.resize(420, 400);
        input.show();
        QVERIFY(QTest::qWaitForWindowExposed(&input));
        // The casts give the braced list a single element type; the loop could not deduce one from
        // different button classes.
        for (QWidget *button : {static_cast<QWidget *>(input.attachButton()), static_cast<QWidget *>(input.emojiButton()),
                                static_cast<QWidget *>(input.sendButton())}) {
            QVERIFY(button->focusPolicy() & Qt::TabFocus);
            QVERIFY(!quillo::test::accessibleName(button).isEmpty());
        }
        QCOMPARE(quillo::test::accessibleName(input.emojiButton()), QStringLiteral("이모티콘"));
        // Acting on the button opens the panel, and its name changes with its job: it now offers
        // the way back to the keyboard.
        QVERIFY(quillo::test::accessibleAct(input.emojiButton()));
        QVERIFY(input.panelOpen());
        QCOMPARE(quillo::test::accessibleName(input.emojiButton()), QStringLiteral("키보드"));

        // Declared before the panel, whose callback holds a reference to it, so it outlives the
        // panel.
        QStringList sent;
        EmojiPanel panel(input.box(), [&sent](const QString &id) { sent << id; });
        panel.show();
        // The tabs are found by object name, counted from 0, so tab1 is the second and matches
        // panel.tab() == 1.
        auto *second = panel.findChild<QWidget *>(QStringLiteral("tab1"));
        QVERIFY(second->focusPolicy() & Qt::TabFocus);
        QVERIFY(quillo::test::accessibleAct(second));
        QCOMPARE(panel.tab(), 1);
        QVERIFY(quillo::test::accessibleChecked(second));
        QVERIFY(!quillo::test::accessibleChecked(panel.findChild<QWidget *>(QStringLiteral("tab0"))));
        QWidget *sticker = panel.stickers(1).first();
        QVERIFY(sticker->focusPolicy() & Qt::TabFocus);
        QVERIFY(quillo::test::accessibleAct(sticker));
        QCOMPARE(sent, QStringList{QStringLiteral("kid_hi")});
    }

    void emojiPickerTypesAtCursor()
    {
        MessageBox box;
        box.setPlainText(QStringLiteral("ab"));
        QTextCursor cursor = box.textCursor();
        // Position 1 lies between a and b, so an emoji appended at the end instead of at the
        // cursor would be noticed.
        cursor.setPosition(1);
        box.setTextCursor(cursor);
        EmojiPicker picker(&box);
        // Emits the grid's signal directly, so the path from choice to box is tested without
        // showing a window or aiming a click.
        emit picker.grid()->chosen(QStringLiteral("😀"));
        QCOMPARE(box.text(), QStringLiteral("a😀b"));
        // The recent list is static, so it is shared between pickers, and the newest choice comes
        // first.
        QCOMPARE(EmojiPicker::recent().first(), QStringLiteral("😀"));
    }
};

// Makes the main function that runs the class. The moc file is included afterwards because the
// Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(MessageBoxTest)
#include "MessageBoxTest.moc"

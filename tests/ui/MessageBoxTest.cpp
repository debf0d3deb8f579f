// The message box's keys, input-method composition, picture paste and limit, and the emoji list.
#include "ui/chat/EmojiPanel.h"
#include "ui/chat/MessageBox.h"
#include "ui/kit/Theme.h"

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

void preedit(MessageBox &box, const QString &text)
{
    QInputMethodEvent event(text, {});
    QApplication::sendEvent(&box, &event);
}

// Through the clipboard, as Ctrl+V does; the clipboard takes the data.
void paste(MessageBox &box, QMimeData *data)
{
    QGuiApplication::clipboard()->setMimeData(data);
    box.paste();
}

void commit(MessageBox &box, const QString &text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(&box, &event);
}

} // namespace

class MessageBoxTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { applyTheme(*qApp); }

    void enterSendsShiftEnterBreaks()
    {
        MessageBox box;
        box.show();
        QSignalSpy sends(&box, &MessageBox::sendRequested);
        QTest::keyClicks(&box, QStringLiteral("hello"));
        QTest::keyClick(&box, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(&box, QStringLiteral("world"));
        QCOMPARE(sends.count(), 0);
        QCOMPARE(box.text(), QStringLiteral("hello\nworld"));
        QTest::keyClick(&box, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(sends.count(), 1);
        QTest::keyClick(&box, Qt::Key_Return);
        QCOMPARE(sends.count(), 2);
        // Enter never lands in the text; auto-repeat is not a new send.
        QCOMPARE(box.text(), QStringLiteral("hello\nworld"));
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
        commit(box, QStringLiteral("안녕하세"));
        preedit(box, QStringLiteral("ㅇ"));
        preedit(box, QStringLiteral("요"));
        QVERIFY(box.composing());
        QTest::keyClick(&box, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(sends.count(), 0);
        QVERIFY(box.sendPending());
        commit(box, QStringLiteral("요"));
        QCOMPARE(box.text(), QStringLiteral("안녕하세요"));
        QTRY_COMPARE(sends.count(), 1);
        QVERIFY(!box.sendPending());
    }

    void limit()
    {
        MessageBox box;
        box.setPlainText(QString(9999, QLatin1Char('a')));
        box.moveCursor(QTextCursor::End);
        box.insertPlainText(QStringLiteral("bcd"));
        QCOMPARE(box.text().size(), MessageBox::maxLength);
        QVERIFY(box.text().endsWith(QStringLiteral("ab")));
        // A surrogate pair at the limit is dropped whole.
        box.setPlainText(QString(9999, QLatin1Char('a')));
        box.moveCursor(QTextCursor::End);
        box.insertPlainText(QStringLiteral("😀"));
        QCOMPARE(box.text().size(), 9999);
    }

    void heightGrowsToFiveLines()
    {
        MessageBox box;
        box.resize(300, box.height());
        box.show();
        const int one = box.height();
        box.setPlainText(QStringLiteral("1\n2\n3"));
        const int three = box.height();
        box.setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8"));
        const int eight = box.height();
        QVERIFY(three > one);
        QVERIFY(eight > three);
        box.setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"));
        QCOMPARE(box.height(), eight);
    }

    void pastedPicturesAreHandedOn()
    {
        MessageBox box;
        QSignalSpy pictures(&box, &MessageBox::pictureInserted);
        auto *gif = new QMimeData;
        gif->setData(QStringLiteral("image/gif"), QByteArray("GIF89a..."));
        paste(box, gif);
        QCOMPARE(pictures.count(), 1);
        QCOMPARE(pictures[0][1].toString(), QStringLiteral("image/gif"));

        auto *decoded = new QMimeData;
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        decoded->setImageData(image);
        paste(box, decoded);
        QCOMPARE(pictures.count(), 2);
        QCOMPARE(pictures[1][1].toString(), QStringLiteral("image/png"));
        QCOMPARE(QImage::fromData(pictures[1][0].toByteArray()).size(), QSize(8, 8));
        QVERIFY(box.text().isEmpty());

        auto *text = new QMimeData;
        text->setText(QStringLiteral("그냥 글"));
        paste(box, text);
        QCOMPARE(pictures.count(), 2);
        QCOMPARE(box.text(), QStringLiteral("그냥 글"));
    }

    void emojiList()
    {
        const QList<EmojiGroup> &groups = emojiGroups();
        QCOMPARE(groups.size(), 9);
        QCOMPARE(groups.first().name, QStringLiteral("표정과 감정"));
        QCOMPARE(groups.first().emoji.first().first(), QStringLiteral("😀"));
        bool wave = false;
        for (const EmojiGroup &group : groups) {
            QVERIFY(group.name != QLatin1String("Component"));
            for (const QStringList &forms : group.emoji) {
                if (forms.first() == QStringLiteral("👋")) {
                    wave = true;
                    QCOMPARE(forms.size(), 6);
                    QCOMPARE(forms[1], QStringLiteral("👋🏻"));
                }
            }
        }
        QVERIFY(wave);
    }

    void emojiPickerTypesAtCursor()
    {
        MessageBox box;
        box.setPlainText(QStringLiteral("ab"));
        QTextCursor cursor = box.textCursor();
        cursor.setPosition(1);
        box.setTextCursor(cursor);
        EmojiPicker picker(&box);
        emit picker.grid()->chosen(QStringLiteral("😀"));
        QCOMPARE(box.text(), QStringLiteral("a😀b"));
        QCOMPARE(EmojiPicker::recent().first(), QStringLiteral("😀"));
    }
};

QTEST_MAIN(MessageBoxTest)
#include "MessageBoxTest.moc"

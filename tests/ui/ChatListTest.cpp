// The chat screen's message list without a server: items, row layout, the model's row changes,
// the view's scrolling rules and what a screen reader reads.
#include "service/chat/ChatRoom.h"
#include "service/chat/RoomData.h"
#include "ui/chat/ChatMedia.h"
#include "ui/chat/MessageDelegate.h"
#include "ui/chat/MessageModel.h"
#include "ui/chat/MessageView.h"
#include "ui/kit/Theme.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace quillo::ui;
using quillo::service::ChatMessage;
using quillo::service::ChatRoom;
using quillo::service::Person;
namespace service = quillo::service;

namespace {

// These serve both as user ids and as sender names. A person's display name comes from the room's
// people instead, where ann is "앤".
const QString me = QStringLiteral("me");
const QString ann = QStringLiteral("ann");
const QString bob = QStringLiteral("bob");

// Builds a text message; without a body it gets a greeting with its id, so no message is empty by
// accident. A seq of 0 is what a message has when the test gives it no place in the server's
// order.
ChatMessage message(const QString &id, const QString &sender, const QDateTime &time, const QString &body = {},
                    qint64 seq = 0)
{
    ChatMessage m;
    m.id = id;
    m.senderId = sender;
    m.senderName = sender;
    m.t = QStringLiteral("text");
    m.body = body.isEmpty() ? QStringLiteral("안녕 ") + id : body;
    m.time = time;
    m.seq = seq;
    return m;
}

// Holds just what the size functions are tested with: a type and its extra fields. The type
// doubles as the id, so two of one type would clash in a room.
ChatMessage media(const QString &t, QJsonObject extra)
{
    ChatMessage m;
    m.id = t;
    m.t = t;
    m.extra = extra;
    return m;
}

// Builds a group room. Tests go on changing it through _data() after handing it to a model and
// then call refresh(), which relies on the model looking at the same data. Only ann is entered in
// people, so bob's name has to come from somewhere else, such as an event.
ChatRoom room(QList<ChatMessage> messages)
{
    ChatRoom r(QStringLiteral("room"), true, QStringLiteral("group"));
    for (ChatMessage &m : messages)
        r._data().insertMessage(m);
    r._data().people.insert(ann, Person{ann, QStringLiteral("ann"), QStringLiteral("앤"), {}, QStringLiteral("#E6B94A")});
    return r;
}

// Writes rows as short strings so that a layout can be compared at a glance: "date" for a date
// line, "a" for message a, and "a*" when a starts a run of one sender.
QStringList keys(const QList<MessageItem> &items)
{
    QStringList out;
    for (const MessageItem &item : items)
        out.append(item.isDate ? QStringLiteral("date") : item.message.id + (item.firstOfRun ? QStringLiteral("*") : QString()));
    return out;
}

// Fixed once when the program starts. Ten in the morning leaves room on both sides, so offsets of
// seconds or minutes stay on the same day.
const QDateTime today = QDateTime(QDate::currentDate(), QTime(10, 0));

// A list of many text messages in a 420 × 600 window.
struct ListFixture {
    // The order of the fields matters: the delegate keeps pointers to the model, media and
    // downloads, and the view to the model and delegate. Each is built after what it points to and
    // destroyed before it.
    ChatRoom chat;
    ChatMedia media;
    QHash<QString, double> downloads;
    MessageModel model;
    MessageDelegate delegate{&model, nullptr, &media, &downloads};
    MessageView view{&model, &delegate};

    explicit ListFixture(int count)
    {
        QList<ChatMessage> messages;
        // Every third message is mine: indices 0, 3 and 6 are me, the others ann, so runs of one
        // and two alternate. Ids are padded ("m0007") and seq starts at 1.
        for (int i = 0; i < count; ++i)
            messages.append(message(QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0')), i % 3 ? ann : me,
                                    today.addSecs(i), {}, i + 1));
        chat = room(messages);
        model.setRoom(chat, me);
        view.resize(420, 600);
        view.show();
        // The view must be on screen before its scroll range means anything. If it is not exposed,
        // QVERIFY records the failure and leaves the constructor before the scroll to the bottom.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.toBottom();
    }
};

} // namespace

// Builds rooms by hand and checks them at three levels: the rows made from a room, the geometry
// and painting of the delegate, and the view with its keys and scrolling. No test needs a server
// or another test's room.
class ChatListTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Once for the whole class, before a row is measured or painted.
        applyTheme(*qApp);
    }

    void dateLinesAndRuns()
    {
        // One minute before midnight: close to today in time but on another day, so the calendar
        // date has to decide about the date line.
        const QDateTime yesterdayLate(QDate::currentDate().addDays(-1), QTime(23, 59));
        ChatRoom r = room({message("a", ann, yesterdayLate), message("b", ann, today), message("c", ann, today.addSecs(60)),
                           message("d", bob, today.addSecs(120)), message("e", me, today.addSecs(180)),
                           message("f", me, today.addSecs(240))});
        // Message b has the same sender as a, but the date line between them starts a new run. c
        // follows b and has no star; d and e change the sender, and f continues e.
        QCOMPARE(keys(buildItems(r, me, {})), QStringList({"date", "a*", "date", "b*", "c", "d*", "e*", "f"}));
        // Hiding the only message of a day removes its date line as well.
        QCOMPARE(keys(buildItems(r, me, {"a"})), QStringList({"date", "b*", "c", "d*", "e*", "f"}));
        // Both days pin the weekday at the end of the text, a Thursday and a Sunday.
        QCOMPARE(dateLineText(QDate(2026, 3, 5)), QStringLiteral("2026년 3월 5일 목요일"));
        QCOMPARE(dateLineText(QDate(2026, 3, 8)), QStringLiteral("2026년 3월 8일 일요일"));
    }

    void pictureSizes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<QSize>("size");
        // Scaling 1000 x 4000 to the height limit of 300 gives a width of 75, which is raised to
        // the minimum of 100. The wide photo is the opposite case: 220 wide gives 55 high, raised
        // to 80.
        QTest::newRow("tall photo") << "image" << QJsonObject{{"w", "1000"}, {"h", "4000"}} << QSize(100, 300);
        QTest::newRow("wide photo") << "image" << QJsonObject{{"w", "4000"}, {"h", "1000"}} << QSize(220, 80);
        // With no usable width and height the bubble is a 220 square; text that is not a number
        // and negative values count as no size.
        QTest::newRow("photo without size") << "image" << QJsonObject{} << QSize(220, 220);
        QTest::newRow("photo with junk size") << "image" << QJsonObject{{"w", "x"}, {"h", "-3"}} << QSize(220, 220);
        // Emoticons are limited to 150 wide: 300 x 100 becomes 150 x 50, while 1000 x 10 would be
        // 1.5 high and is raised to 48.
        QTest::newRow("wide emoticon") << "emoticon" << QJsonObject{{"w", "300"}, {"h", "100"}} << QSize(150, 50);
        QTest::newRow("thin emoticon") << "emoticon" << QJsonObject{{"w", "1000"}, {"h", "10"}} << QSize(150, 48);
    }

    void pictureSizes()
    {
        QFETCH(QString, type);
        QFETCH(QJsonObject, extra);
        QFETCH(QSize, size);
        const ChatMessage m = media(type, extra);
        QCOMPARE(type == "image" ? photoBubbleSize(m) : emoticonBubbleSize(m), size);
    }

    void pictureErrors()
    {
        // A 404 is read as a picture that was kept for its time and then removed. The days and the
        // noun can be given; without them the text speaks of a photo and 5 days.
        QCOMPARE(photoErrorText("HTTP 404"), QStringLiteral("보관 기간(5일)이\n지난 사진입니다"));
        QCOMPARE(photoErrorText("HTTP 404", 30, "이모티콘"), QStringLiteral("보관 기간(30일)이\n지난 이모티콘입니다"));
        // Other errors say nothing about age, so they get the general text.
        QCOMPARE(photoErrorText("Connection refused"), QStringLiteral("사진을 불러오지\n못했습니다"));
    }

    // Hard texts stay inside their bubble and the bubble inside the row, at both window widths.
    void textLayout_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("width");
        // Without a space there is no place to break, so the word itself has to be split to stay
        // in the bubble.
        const QString longWord = QString(300, QLatin1Char('w'));
        QStringList lines;
        for (int i = 1; i <= 50; ++i)
            lines.append(QStringLiteral("줄 %1").arg(i));
        const QString combining = QString::fromUtf8("\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab\xe1\x84\x80\xe1\x85\xb3\xe1\x86\xaf ") .repeated(30);
        // Each text runs in a narrow and in a wide window; the width is part of the row's name,
        // which keeps names unique.
        for (int width : {420, 1200}) {
            QTest::addRow("long word %d", width) << longWord << width;
            QTest::addRow("50 lines %d", width) << lines.join('\n') << width;
            QTest::addRow("emoji %d", width) << QStringLiteral("😀👍🏽👨‍👩‍👧‍👦🇰🇷").repeated(20) << width;
            QTest::addRow("combining hangul %d", width) << combining << width;
            QTest::addRow("right to left %d", width) << QStringLiteral("שלום עולם مرحبا بالعالم ").repeated(10) << width;
        }
    }

    void textLayout()
    {
        QFETCH(QString, body);
        QFETCH(int, width);
        // The same text once from ann and once from me, so that both kinds of bubble are measured.
        ChatRoom r = room({message("x", ann, today, body, 1), message("y", me, today, body, 2)});
        MessageModel model;
        model.setRoom(r, me);
        ChatMedia pictures;
        QHash<QString, double> downloads;
        MessageDelegate delegate(&model, nullptr, &pictures, &downloads);
        // No view is attached to pass its width on, so it has to be set before geometry() is asked
        // for.
        delegate.setWidth(width);
        // Row 0 is the date line, which has no bubble to check.
        for (int row = 1; row < model.rowCount(); ++row) {
            const RowGeometry g = delegate.geometry(row);
            QVERIFY2(g.bubble.left() >= MessageDelegate::sidePadding, qPrintable(QString::number(g.bubble.left())));
            // QRect::right() is the last pixel inside, left + width - 1, so the bound is one
            // larger than it looks: the bubble may end at width - sidePadding but not beyond it.
            QVERIFY(g.bubble.right() < width - MessageDelegate::sidePadding + 1);
            QVERIFY(g.text.left() >= g.bubble.left() && g.text.right() <= g.bubble.right());
            QVERIFY(g.text.bottom() <= g.bubble.bottom());
            // The time stands beside the bubble and may use the side padding, so it is held to the
            // row's edges alone.
            QVERIFY(g.time.left() >= 0 && g.time.right() < width);
            QVERIFY(g.bubble.bottom() < g.height);
            // A long text shows its first lines and "전체 보기" under them, inside the bubble.
            if (body.count('\n') >= 49) {
                // Fifty joined lines contain 49 line breaks, so this branch is for that text; the
                // other texts have none.
                QVERIFY(!g.more.isEmpty());
                QVERIFY(g.more.top() > g.text.bottom() && g.more.bottom() <= g.bubble.bottom());
                QVERIFY(g.bubble.height() < 30 * 30);
            }
        }
    }

    // A text longer than a screenful is cut after its first lines; a short one is not; a text of
    // one to three emoji is drawn large without a bubble.
    void longTextsFoldAndEmojiGrow_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("folded");
        QTest::addColumn<bool>("big");
        QTest::newRow("3,000 characters") << QStringLiteral("가나다라마바사아자차 ").repeated(300) << true << false;
        QTest::newRow("ten lines") << QStringLiteral("한 줄\n").repeated(10) << false << false;
        // Three is the largest count drawn big; the next rows show that a fourth emoji or a single
        // word brings the normal bubble back.
        QTest::newRow("three emoji") << QStringLiteral("😀😂😍") << false << true;
        QTest::newRow("four emoji") << QStringLiteral("😀😂😍👍") << false << false;
        QTest::newRow("emoji and a word") << QStringLiteral("😀 좋아") << false << false;
    }
    void longTextsFoldAndEmojiGrow()
    {
        QFETCH(QString, body);
        QFETCH(bool, folded);
        QFETCH(bool, big);
        // The one-syllable message gives the height of a normal line in the same layout, which the
        // big emoji are measured against.
        ChatRoom r = room({message("x", ann, today, body, 1), message("plain", ann, today.addSecs(1), QStringLiteral("응"), 2)});
        MessageModel model;
        model.setRoom(r, me);
        ChatMedia pictures;
        QHash<QString, double> downloads;
        MessageDelegate delegate(&model, nullptr, &pictures, &downloads);
        delegate.setWidth(1200);
        // Rows are looked up by id because the date line shifts them: message x is not row 0.
        const RowGeometry g = delegate.geometry(model.rowOf(QStringLiteral("x")));
        const RowGeometry plain = delegate.geometry(model.rowOf(QStringLiteral("plain")));
        // An empty rectangle means there is no "전체 보기" line, which is how an unfolded text is told
        // apart.
        QCOMPARE(!g.more.isEmpty(), folded);
        QCOMPARE(g.bigEmoji, big);
        if (folded)
            QVERIFY2(g.bubble.height() < 500, qPrintable(QString::number(g.bubble.height())));
        if (big)
            QVERIFY(g.text.height() > 2 * plain.text.height());
    }

    // Emoji inside a text are drawn with the colour emoji font, not as outlines in the text colour.
    void emojiInBubblesAreInColour()
    {
        ChatRoom r = room({message("x", ann, today, QStringLiteral("좋아 😀😀😀 정말"), 1)});
        MessageModel model;
        model.setRoom(r, me);
        ChatMedia pictures;
        QHash<QString, double> downloads;
        MessageDelegate delegate(&model, nullptr, &pictures, &downloads);
        delegate.setWidth(420);
        const int row = model.rowOf(QStringLiteral("x"));
        const RowGeometry g = delegate.geometry(row);
        QImage image(420, g.height, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        // The row is placed at the origin and the image has the row's size, so geometry
        // coordinates are also pixel coordinates in the image.
        option.rect = QRect(0, 0, 420, g.height);
        delegate.paint(&painter, option, model.index(row));
        // The painter must let go of the image before its pixels are read.
        painter.end();
        int yellow = 0;
        for (int y = g.text.top(); y <= g.text.bottom(); ++y)
            for (int x = g.text.left(); x <= g.text.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Counts strong yellow: a pixel of 255, 200, 50 counts, while white fails on blue,
                // and black and grey fail on red or blue. Glyphs in a plain text colour would
                // leave the count near zero.
                yellow += c.red() > 200 && c.green() > 150 && c.blue() < 90 ? 1 : 0;
            }
        QVERIFY2(yellow > 30, qPrintable(QString::number(yellow)));
    }

    // A group's member, title and owner changes are lines between its messages, in time order; a
    // line ends a run of one sender's messages.
    void groupEventsAreLines()
    {
        // Two messages of one sender two minutes apart would form one run; the title change at one
        // minute falls between them, so b must get a star of its own.
        ChatRoom r = room({message("a", ann, today, {}, 1), message("b", ann, today.addSecs(120), {}, 2)});
        // Events share the message type but carry no sender or body; their wording is made from
        // the type and the extra fields.
        const auto event = [](const QString &id, const QString &t, const QDateTime &at, QJsonObject extra) {
            ChatMessage e;
            e.id = id;
            e.t = t;
            e.time = at;
            e.extra = extra;
            return e;
        };
        // bob is not among the room's people, so "밥" has to be taken from the event itself. For
        // ann's leaving the event has just the id, and "앤" comes from people.
        r._data().noteEvent(event("joined", "member", today.addSecs(-60), {{"user", bob}, {"name", QStringLiteral("밥")}}));
        r._data().noteEvent(event("renamed", "title", today.addSecs(60), {{"title", QStringLiteral("주말 등산 모임")}}));
        r._data().noteEvent(event("gone", "left", today.addSecs(180), {{"user", ann}}));
        r._data().noteEvent(event("gone", "left", today.addSecs(180), {{"user", ann}})); // once only
        const QList<MessageItem> items = buildItems(r, me, {});
        QStringList shown;
        // The line text is tested first because an event row has no message id to show. Date lines
        // and messages leave it empty.
        for (const MessageItem &item : items)
            shown << (item.line.isEmpty() ? (item.isDate ? QStringLiteral("date") : item.message.id + (item.firstOfRun ? "*" : "")) : item.line);
        // The join happened a minute before a, yet it stands below the date line: an event can be
        // the first thing of a day.
        QCOMPARE(shown, QStringList({"date", "밥 님이 들어왔습니다", "a*", "대화방 제목이 바뀌었습니다: 주말 등산 모임", "b*",
                                     "앤 님이 나갔습니다"}));
        MessageModel model;
        model.setRoom(r, me);
        // Row 0 is the date line, so row 1 is the join; it is read out with the same words as it
        // shows.
        QCOMPARE(model.data(model.index(1), Qt::AccessibleTextRole).toString(), QStringLiteral("밥 님이 들어왔습니다"));
        // An event's id is not a message's, so looking it up gives -1 even though its line is
        // shown.
        QCOMPARE(model.rowOf(QStringLiteral("gone")), -1);
    }

    // The list is reached with Tab; the arrows walk the messages, Enter taps, the Menu key and
    // Shift+F10 open the message menu, and a screen reader's selection is a tap.
    void keyboardWalksTheMessages()
    {
        ListFixture list(20);
        QSignalSpy taps(&list.view, &MessageView::bubbleTapped);
        QSignalSpy menus(&list.view, &MessageView::bubbleMenuRequested);
        QVERIFY(list.view.focusPolicy() & Qt::TabFocus);
        // Key focus needs an active window, so activation is waited for before the focus is set.
        list.view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&list.view));
        list.view.setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(list.view.hasFocus());
        const int last = list.model.rowCount() - 1;
        // Coming in with Tab makes the newest message current, the one at the bottom.
        QCOMPARE(list.view.currentIndex().row(), last);
        QTest::keyClick(&list.view, Qt::Key_Up);
        QCOMPARE(list.view.currentIndex().row(), last - 1);
        QVERIFY(!list.view.currentIndex().data(Qt::AccessibleTextRole).toString().isEmpty());
        QTest::keyClick(&list.view, Qt::Key_Menu);
        QCOMPARE(menus.count(), 1);
        // The signal's first argument is the row, and the menu belongs to the row the arrow key
        // moved to, not to the last one.
        QCOMPARE(menus[0][0].toInt(), last - 1);
        QTest::keyClick(&list.view, Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(menus.count(), 2);
        QTest::keyClick(&list.view, Qt::Key_Return);
        QCOMPARE(taps.count(), 1);
        QTest::keyClick(&list.view, Qt::Key_Home);
        QCOMPARE(list.view.currentIndex().row(), 0);

        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(&list.view);
        QAccessibleInterface *row = spoken->child(last);
        QVERIFY(row && row->actionInterface());
        // The toggle action is how assistive technology selects a row. The view has to turn that
        // selection into a tap.
        row->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(taps.count(), 2);
        QCOMPARE(taps[1][0].toInt(), last);
        // The selection is cleared again; were it kept, the next toggle on this row would deselect
        // it and not be a tap.
        QVERIFY(list.view.selectionModel()->selectedIndexes().isEmpty());
    }

    // A room without messages says so in the middle of the list.
    void emptyRoomShowsAHint()
    {
        ChatRoom empty = room({});
        MessageModel model;
        model.setRoom(empty, me);
        ChatMedia pictures;
        QHash<QString, double> downloads;
        MessageDelegate delegate(&model, nullptr, &pictures, &downloads);
        MessageView view(&model, &delegate);
        view.resize(420, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The hint is a label inside the viewport, so it is found as a child of it and not through
        // the model, which has no row for it.
        QLabel *hint = view.viewport()->findChild<QLabel *>();
        QVERIFY(hint && hint->isVisible());
        QVERIFY(hint->text().startsWith(QStringLiteral("아직 메시지가 없습니다")));
        // The room changes first and the model is told afterwards; the label disappears on
        // refresh() and is hidden, not deleted, since the pointer is used again.
        empty._data().insertMessage(message("a", ann, today, {}, 1));
        model.refresh();
        QVERIFY(!hint->isVisible());
    }

    void newMessagesInsertRows()
    {
        ChatRoom r = room({message("a", ann, today, {}, 1), message("b", me, today.addSecs(1), {}, 2)});
        MessageModel model;
        model.setRoom(r, me);
        // Three spies tell the kinds of change apart: a reset, an insertion and a restyle. A
        // correct row list alone would not show that the model had started over.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy restyled(&model, &MessageModel::rowsRestyled);
        r._data().insertMessage(message("c", me, today.addSecs(2), {}, 3));
        model.refresh();
        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserted.count(), 1);
        // The arguments are parent, first and last. With the date line at 0, a at 1 and b at 2,
        // the new message lands at row 3.
        QCOMPARE(inserted[0][1].toInt(), 3);
        QCOMPARE(restyled.count(), 0);

        // A deletion restyles its row only.
        r._data().messages[0].deleted = true;
        model.refresh();
        QCOMPARE(restyled.count(), 1);
        // Message a is index 0 in the room but row 1 in the list, after the date line.
        QCOMPARE(restyled[0][0].toInt(), 1);
        QCOMPARE(resets.count(), 0);
    }

    // Rows rebuilt from where the room changed end as a full rebuild would lay them out, and the
    // rows above that place stay untouched.
    void refreshFromAPlace_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("appended, same sender") << "append";
        QTest::newRow("appended on a new day") << "next day";
        QTest::newRow("appended after an event") << "after event";
        QTest::newRow("changed in place") << "delete";
        QTest::newRow("last one removed") << "remove last";
        QTest::newRow("local copy replaced") << "settle";
        QTest::newRow("after a hidden message") << "after hidden";
        QTest::newRow("inserted above the unread line") << "insert early";
    }
    // Each case changes the room, says from which message index the rows are to be rebuilt, and
    // counts the rows above that must stay. The result is then compared with a list built from
    // nothing.
    void refreshFromAPlace()
    {
        QFETCH(QString, change);
        const QDateTime yesterday = today.addDays(-1);
        // Two messages yesterday and four today, at indices 0 to 5; a seventh message appended at
        // the end therefore has index 6.
        ChatRoom r = room({message("m1", ann, yesterday, {}, 1), message("m2", ann, yesterday.addSecs(60), {}, 2),
                           message("m3", me, today, {}, 3), message("m4", ann, today.addSecs(60), {}, 4),
                           message("m5", ann, today.addSecs(120), {}, 5), message("m6", me, today.addSecs(180), {}, 6)});
        service::RoomData &d = r._data();
        d.lastSeq = 6;
        // My read position is 3, so the unread line stands above m4, and a rebuild has to keep it
        // there.
        d.reads = {{me, 3}, {ann, 6}};
        ChatMessage joined;
        joined.id = QStringLiteral("event1");
        joined.t = QStringLiteral("member");
        joined.extra = {{"user", bob}, {"name", QStringLiteral("밥")}};
        // Falls between m4 at 60 seconds and m5 at 120, so m5 starts a new run although ann wrote
        // both.
        joined.time = today.addSecs(90);
        d.noteEvent(joined);
        QSet<QString> hidden;
        if (change == "after hidden")
            hidden.insert("m6");
        // The hidden ids are set before the room, so the first list already leaves them out.
        MessageModel model;
        model.setHidden(hidden);
        model.setRoom(r, me);
        const QStringList before = keys(model.items());

        // Each case replaces this start value.
        int from = int(d.messages.size());
        int kept = 0; // rows above the place that must not move
        if (change == "append" || change == "after hidden") {
            d.insertMessage(message("m7", ann, today.addSecs(240), {}, 7));
            from = 6;
            // With m6 hidden there is no row for it, so m5 is the last row above the change.
            kept = model.rowOf(change == "append" ? "m6" : "m5") + 1;
        } else if (change == "next day") {
            // The new day brings a date line as well, so one message adds two rows below m6.
            d.insertMessage(message("m7", ann, today.addDays(1), {}, 7));
            from = 6;
            kept = model.rowOf("m6") + 1;
        } else if (change == "after event") {
            ChatMessage left = joined;
            left.id = QStringLiteral("event2");
            left.t = QStringLiteral("left");
            // Later than m6 at 180 seconds and earlier than m7 at 240. The event gets its row
            // through refresh() first, and the partial rebuild then has to place m7 after it.
            left.time = today.addSecs(200);
            d.noteEvent(left);
            model.refresh();
            d.insertMessage(message("m7", ann, today.addSecs(240), {}, 7));
            from = 6;
            kept = model.rowOf("m6") + 1;
        } else if (change == "delete") {
            // Index 4 is m5. The message stays in the room, so its row changes its look and does
            // not go away.
            d.messages[4].deleted = true;
            from = 4;
            kept = model.rowOf("m4") + 1;
        } else if (change == "remove last") {
            // The place is asked for before the message is removed, while the room and the model
            // still agree about it.
            from = model.indexAfterRowOf("m6");
            d.removeMessage("m6");
            kept = model.rowOf("m5") + 1;
        } else if (change == "settle") {
            // A message being sent: it has a local id and no seq yet. It gets a row first, so that
            // there is something to replace.
            ChatMessage local = message("out:c1", me, today.addSecs(300));
            local.delivery = ChatMessage::Delivery::pending;
            d.insertMessage(local);
            model.refreshFrom(6);
            from = model.indexAfterRowOf("out:c1");
            d.removeMessage("out:c1");
            local.id = QStringLiteral("m7");
            local.seq = 7;
            local.delivery = ChatMessage::Delivery::sent;
            d.insertMessage(local);
            // Removing the local copy and inserting the sent one may touch different places; the
            // rebuild has to start at the earlier of the two, or the rows between them would be
            // left as they were.
            from = std::min(from, int(d.messageAt.value("m7")));
            kept = model.rowOf("m6") + 1;
        } else if (change == "insert early") {
            // Half a minute after m1 and before m2, so it takes index 1. It splits ann's run,
            // which makes m2 a run start, and moves the unread line down a row.
            d.insertMessage(message("m0", bob, yesterday.addSecs(30), {}, 0));
            from = 1;
            kept = model.rowOf("m1") + 1;
        }
        // A case that no branch handles leaves 0 here, and so does a missing row, since -1 + 1 is
        // 0; neither can pass unnoticed.
        QVERIFY(kept > 0);
        // The spies are made after the refreshes inside the cases, so they record the one call
        // under test.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.refreshFrom(from);

        // Built from the changed room with the same hidden ids and my read position of 3: this is
        // what the partial rebuild must equal.
        const QList<MessageItem> expected = buildItems(r, me, hidden, qint64(3));
        QCOMPARE(keys(model.items()), keys(expected));
        // Equal keys do not cover everything, for instance a deleted message keeps its id;
        // sameLook() compares the items themselves.
        for (int row = 0; row < expected.size(); ++row)
            QVERIFY2(model.item(row).sameLook(expected[row]), qPrintable(expected[row].key()));
        QCOMPARE(resets.count(), 0);
        // Element 1 is the first row of a range, so no insertion may begin above the kept rows.
        // The same holds for removals.
        for (const QList<QVariant> &rows : inserted)
            QVERIFY(rows[1].toInt() >= kept);
        for (const QList<QVariant> &rows : removed)
            QVERIFY(rows[1].toInt() >= kept);
        QCOMPARE(keys(model.items()).mid(0, kept), before.mid(0, kept));
    }

    void spokenRows()
    {
        ChatRoom r = room({message("a", ann, today, QStringLiteral("점심 먹었어?"), 5)});
        r._data().lastSeq = 5;
        r._data().reads = {{ann, 5}, {me, 3}, {bob, 5}};
        MessageModel model;
        model.setRoom(r, me);
        // The date line, the unread line (the message is after my read), the message.
        const int row = model.rowOf(QStringLiteral("a"));
        QCOMPARE(row, 2);
        QCOMPARE(model.data(model.index(1), Qt::AccessibleTextRole).toString(), QStringLiteral("여기서부터 안 읽은 메시지"));
        const QString spoken = model.data(model.index(row), Qt::AccessibleTextRole).toString();
        // The spoken name is the one from people, "앤", not the sender name "ann" that the message
        // carries.
        QVERIFY2(spoken.startsWith(QStringLiteral("앤: 점심 먹었어?, ")), qPrintable(spoken));
        QVERIFY(spoken.contains(timeText(today)));
        QVERIFY(spoken.endsWith(QStringLiteral("안 읽음 1")));
        // No refresh follows: the count is worked out when the text is asked for, so a new read
        // position shows in the next query.
        r._data().reads[me] = 5;
        QVERIFY(!model.data(model.index(row), Qt::AccessibleTextRole).toString().contains(QStringLiteral("안 읽음")));
        QCOMPARE(model.data(model.index(0), Qt::AccessibleTextRole).toString(), dateLineText(today.date()));
    }

    void followsBottomOnlyAtBottom()
    {
        // Three hundred messages are far more than 600 pixels can show, so there is a range to
        // scroll.
        ListFixture list(300);
        QScrollBar *bar = list.view.verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        // At the bottom a new message scrolls into view.
        list.chat._data().insertMessage(message("new1", ann, today.addSecs(1000), {}, 1000));
        list.model.refresh();
        // The range grows with the new row and the view follows a little later, so the comparison
        // is retried.
        QTRY_COMPARE(bar->value(), bar->maximum());
        const QModelIndex last = list.model.index(list.model.rowCount() - 1);
        // A bar at its maximum is not proof enough: the new row itself has to be within the
        // visible area.
        QVERIFY(list.view.viewport()->rect().intersects(list.view.visualRect(last)));

        // Scrolled up, it does not move the page.
        bar->setValue(bar->maximum() / 2);
        // The row under the top left corner stands for what is being read; its top may be above
        // the edge when it is partly scrolled out.
        const QModelIndex reading = list.view.indexAt(QPoint(5, 5));
        const int top = list.view.visualRect(reading).top();
        list.chat._data().insertMessage(message("new2", ann, today.addSecs(1001), {}, 1001));
        list.model.refresh();
        // Lets delayed layout run, so a late jump to the bottom would be seen by the next checks.
        QTest::qWait(50);
        QCOMPARE(list.view.visualRect(list.view.indexAt(QPoint(5, 5))).top(), top);
        QVERIFY(bar->value() < bar->maximum());
    }

    // An older row that changes height (a message above turns into the deleted bubble) leaves the
    // row being read where it was.
    void keepsReadingPosition()
    {
        ListFixture list(300);
        QScrollBar *bar = list.view.verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum() / 2);
        const QModelIndex reading = list.view.indexAt(QPoint(5, 5));
        // The row is remembered by its key and looked up again at the end, because row numbers and
        // indexes may not outlive the refreshes.
        const QString key = list.model.item(reading.row()).key();
        // Taken before both changes, so neither the growth nor the shrinking above may move the
        // row.
        const int top = list.view.visualRect(reading).top();
        // Long texts above the reading row, then deleted: much shorter rows.
        for (int i = 0; i < 5; ++i)
            list.chat._data().messages[i].body = QString(600, QLatin1Char('x'));
        // Five texts of 600 letters without a break make the first rows much taller. They are laid
        // out before the deletion, so the second refresh really has height to take away.
        list.model.refresh();
        QTest::qWait(50);
        for (int i = 0; i < 5; ++i)
            list.chat._data().messages[i].deleted = true;
        list.model.refresh();
        QTest::qWait(50);
        const int row = list.model.rowOf(key);
        // Exact equality: even one pixel of drift fails.
        QCOMPARE(list.view.visualRect(list.model.index(row)).top(), top);
    }
};

QTEST_MAIN(ChatListTest)
#include "ChatListTest.moc"

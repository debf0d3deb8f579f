// The chat screen's message list without a server: items, row layout, the model's row changes,
// the view's scrolling rules and what a screen reader reads.
#include "service/chat/ChatRoom.h"
#include "service/chat/RoomData.h"
#include "ui/chat/ChatMedia.h"
#include "ui/chat/MessageDelegate.h"
#include "ui/chat/MessageModel.h"
#include "ui/chat/MessageView.h"
#include "ui/kit/Theme.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace quillo::ui;
using quillo::service::ChatMessage;
using quillo::service::ChatRoom;
using quillo::service::Person;

namespace {

const QString me = QStringLiteral("me");
const QString ann = QStringLiteral("ann");
const QString bob = QStringLiteral("bob");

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

ChatMessage media(const QString &t, QJsonObject extra)
{
    ChatMessage m;
    m.id = t;
    m.t = t;
    m.extra = extra;
    return m;
}

ChatRoom room(QList<ChatMessage> messages)
{
    ChatRoom r(QStringLiteral("room"), true, QStringLiteral("group"));
    for (ChatMessage &m : messages)
        r._data().insertMessage(m);
    r._data().people.insert(ann, Person{ann, QStringLiteral("ann"), QStringLiteral("앤"), {}, QStringLiteral("#E6B94A")});
    return r;
}

QStringList keys(const QList<MessageItem> &items)
{
    QStringList out;
    for (const MessageItem &item : items)
        out.append(item.isDate ? QStringLiteral("date") : item.message.id + (item.firstOfRun ? QStringLiteral("*") : QString()));
    return out;
}

const QDateTime today = QDateTime(QDate::currentDate(), QTime(10, 0));

// A list of many text messages in a 420 × 600 window.
struct ListFixture {
    ChatRoom chat;
    ChatMedia media;
    QHash<QString, double> downloads;
    MessageModel model;
    MessageDelegate delegate{&model, nullptr, &media, &downloads};
    MessageView view{&model, &delegate};

    explicit ListFixture(int count)
    {
        QList<ChatMessage> messages;
        for (int i = 0; i < count; ++i)
            messages.append(message(QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0')), i % 3 ? ann : me,
                                    today.addSecs(i), {}, i + 1));
        chat = room(messages);
        model.setRoom(chat, me);
        view.resize(420, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.toBottom();
    }
};

} // namespace

class ChatListTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        applyTheme(*qApp);
    }

    void dateLinesAndRuns()
    {
        const QDateTime yesterdayLate(QDate::currentDate().addDays(-1), QTime(23, 59));
        ChatRoom r = room({message("a", ann, yesterdayLate), message("b", ann, today), message("c", ann, today.addSecs(60)),
                           message("d", bob, today.addSecs(120)), message("e", me, today.addSecs(180)),
                           message("f", me, today.addSecs(240))});
        QCOMPARE(keys(buildItems(r, me, {})), QStringList({"date", "a*", "date", "b*", "c", "d*", "e*", "f"}));
        // Hiding the only message of a day removes its date line as well.
        QCOMPARE(keys(buildItems(r, me, {"a"})), QStringList({"date", "b*", "c", "d*", "e*", "f"}));
        QCOMPARE(dateLineText(QDate(2026, 3, 5)), QStringLiteral("2026년 3월 5일 목요일"));
        QCOMPARE(dateLineText(QDate(2026, 3, 8)), QStringLiteral("2026년 3월 8일 일요일"));
    }

    void pictureSizes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<QSize>("size");
        QTest::newRow("tall photo") << "image" << QJsonObject{{"w", "1000"}, {"h", "4000"}} << QSize(100, 300);
        QTest::newRow("wide photo") << "image" << QJsonObject{{"w", "4000"}, {"h", "1000"}} << QSize(220, 80);
        QTest::newRow("photo without size") << "image" << QJsonObject{} << QSize(220, 220);
        QTest::newRow("photo with junk size") << "image" << QJsonObject{{"w", "x"}, {"h", "-3"}} << QSize(220, 220);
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
        QCOMPARE(photoErrorText("HTTP 404"), QStringLiteral("보관 기간(5일)이\n지난 사진입니다"));
        QCOMPARE(photoErrorText("HTTP 404", 30, "이모티콘"), QStringLiteral("보관 기간(30일)이\n지난 이모티콘입니다"));
        QCOMPARE(photoErrorText("Connection refused"), QStringLiteral("사진을 불러오지\n못했습니다"));
    }

    // Hard texts stay inside their bubble and the bubble inside the row, at both window widths.
    void textLayout_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("width");
        const QString longWord = QString(300, QLatin1Char('w'));
        QStringList lines;
        for (int i = 1; i <= 50; ++i)
            lines.append(QStringLiteral("줄 %1").arg(i));
        const QString combining = QString::fromUtf8("\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab\xe1\x84\x80\xe1\x85\xb3\xe1\x86\xaf ") .repeated(30);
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
        ChatRoom r = room({message("x", ann, today, body, 1), message("y", me, today, body, 2)});
        MessageModel model;
        model.setRoom(r, me);
        ChatMedia pictures;
        QHash<QString, double> downloads;
        MessageDelegate delegate(&model, nullptr, &pictures, &downloads);
        delegate.setWidth(width);
        for (int row = 1; row < model.rowCount(); ++row) {
            const RowGeometry g = delegate.geometry(row);
            QVERIFY2(g.bubble.left() >= MessageDelegate::sidePadding, qPrintable(QString::number(g.bubble.left())));
            QVERIFY(g.bubble.right() < width - MessageDelegate::sidePadding + 1);
            QVERIFY(g.text.left() >= g.bubble.left() && g.text.right() <= g.bubble.right());
            QVERIFY(g.text.bottom() <= g.bubble.bottom());
            QVERIFY(g.time.left() >= 0 && g.time.right() < width);
            QVERIFY(g.bubble.bottom() < g.height);
            if (body.count('\n') >= 49)
                QVERIFY(g.bubble.height() > 50 * 15);
        }
    }

    void newMessagesInsertRows()
    {
        ChatRoom r = room({message("a", ann, today, {}, 1), message("b", me, today.addSecs(1), {}, 2)});
        MessageModel model;
        model.setRoom(r, me);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy restyled(&model, &MessageModel::rowsRestyled);
        r._data().insertMessage(message("c", me, today.addSecs(2), {}, 3));
        model.refresh();
        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted[0][1].toInt(), 3);
        QCOMPARE(restyled.count(), 0);

        // A deletion restyles its row only.
        r._data().messages[0].deleted = true;
        model.refresh();
        QCOMPARE(restyled.count(), 1);
        QCOMPARE(restyled[0][0].toInt(), 1);
        QCOMPARE(resets.count(), 0);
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
        QVERIFY2(spoken.startsWith(QStringLiteral("앤: 점심 먹었어?, ")), qPrintable(spoken));
        QVERIFY(spoken.contains(timeText(today)));
        QVERIFY(spoken.endsWith(QStringLiteral("안 읽음 1")));
        r._data().reads[me] = 5;
        QVERIFY(!model.data(model.index(row), Qt::AccessibleTextRole).toString().contains(QStringLiteral("안 읽음")));
        QCOMPARE(model.data(model.index(0), Qt::AccessibleTextRole).toString(), dateLineText(today.date()));
    }

    void followsBottomOnlyAtBottom()
    {
        ListFixture list(300);
        QScrollBar *bar = list.view.verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        // At the bottom a new message scrolls into view.
        list.chat._data().insertMessage(message("new1", ann, today.addSecs(1000), {}, 1000));
        list.model.refresh();
        QTRY_COMPARE(bar->value(), bar->maximum());
        const QModelIndex last = list.model.index(list.model.rowCount() - 1);
        QVERIFY(list.view.viewport()->rect().intersects(list.view.visualRect(last)));

        // Scrolled up, it does not move the page.
        bar->setValue(bar->maximum() / 2);
        const QModelIndex reading = list.view.indexAt(QPoint(5, 5));
        const int top = list.view.visualRect(reading).top();
        list.chat._data().insertMessage(message("new2", ann, today.addSecs(1001), {}, 1001));
        list.model.refresh();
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
        const QString key = list.model.item(reading.row()).key();
        const int top = list.view.visualRect(reading).top();
        // Long texts above the reading row, then deleted: much shorter rows.
        for (int i = 0; i < 5; ++i)
            list.chat._data().messages[i].body = QString(600, QLatin1Char('x'));
        list.model.refresh();
        QTest::qWait(50);
        for (int i = 0; i < 5; ++i)
            list.chat._data().messages[i].deleted = true;
        list.model.refresh();
        QTest::qWait(50);
        const int row = list.model.rowOf(key);
        QCOMPARE(list.view.visualRect(list.model.index(row)).top(), top);
    }
};

QTEST_MAIN(ChatListTest)
#include "ChatListTest.moc"

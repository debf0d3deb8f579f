#pragma once

#include "service/chat/ChatMessage.h"
#include "service/chat/ChatRoom.h"

#include <QAbstractListModel>
#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quillo::ui {

// One row of the message list: a date line or a message.
struct MessageItem {
    bool isDate = false;        // a line between messages: a date, the unread line or an event
    bool unreadLine = false;    // "여기서부터 안 읽은 메시지", before the first unread message
    QString line;               // an event's line ("민지 님이 들어왔습니다"); its id is the message's
    QDate day;                  // of the date line, or the message's local day
    service::ChatMessage message;
    bool own = false;
    bool firstOfRun = false;    // the first of consecutive messages of one sender

    // Identifies the row across rebuilds.
    QString key() const;
    // Everything that decides the row's height and look apart from the room's live data.
    bool sameLook(const MessageItem &other) const;
};

// "2026년 3월 5일 목요일"
QString dateLineText(const QDate &day);
// The local time of day as the Korean locale writes it ("오후 3:07").
QString timeText(const QDateTime &time);

// The list items of a room: its messages and a group's events, oldest first, without hidden
// messages, with a date line before the first of each local day and, when `readSeq` is set, the
// unread line before the first message after it.
QList<MessageItem> buildItems(const service::ChatRoom &room, const QString &myId, const QSet<QString> &hidden,
                              std::optional<qint64> readSeq = std::nullopt);

// "여기서부터 안 읽은 메시지"
QString unreadLineText();
// The line of a group's event: "민지 님이 들어왔습니다", "민지 님이 나갔습니다",
// "대화방 제목이 바뀌었습니다: 주말 등산 모임", "민지 님이 방장이 되었습니다".
QString eventLineText(const service::ChatRoom &room, const service::ChatMessage &event);

// The rows of the message list. A rebuild maps the room's changes onto inserted, removed and
// changed rows instead of resetting the list, so that the view keeps its place and its cached
// row heights.
class MessageModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { KeyRole = Qt::UserRole + 1 };

    explicit MessageModel(QObject *parent = nullptr);

    // A room with unread messages gets the unread line where they start, kept there for as long
    // as the room is shown, however its reads change.
    void setRoom(service::ChatRoom room, QString myId);
    const service::ChatRoom &room() const { return _room; }
    const QString &myId() const { return _myId; }
    void setHidden(QSet<QString> hidden);
    const QSet<QString> &hidden() const { return _hidden; }

    // Brings every row in line with the room and repaints them.
    void refresh();
    // The same when the room's messages before `index` (of room.messages()) are as the rows show
    // them: the rows above the last of those stay, the others are rebuilt. What a message added,
    // changed or removed at the end of a long room costs does not grow with the room.
    void refreshFrom(int index);
    // Where refreshFrom starts for a message that left the room while its row is still shown:
    // after the message shown above it. The room's size when no row shows it.
    int indexAfterRowOf(const QString &messageId) const;
    // Repaints what rows read live from the room: unread counts and sender cards.
    void refreshLive();

    const MessageItem &item(int row) const { return _items.at(row); }
    const QList<MessageItem> &items() const { return _items; }
    // The row of a message, or -1.
    int rowOf(const QString &messageId) const;
    // The row of the unread line, or -1.
    int unreadLineRow() const;

    // What a screen reader reads for a row: the sender, the message, the time and the unread count.
    QString spokenText(int row) const;
    // The short text of a message ("사진", the body, "삭제된 메시지입니다" …).
    static QString messageText(const service::ChatMessage &message);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

signals:
    // Rows whose look changed (their cached heights are stale).
    void rowsRestyled(int first, int last);

private:
    // Replaces the rows from `from` on with `fresh`, as row removals, inserts and changes.
    void _replaceFrom(int from, QList<MessageItem> fresh);

    service::ChatRoom _room;
    QString _myId;
    QSet<QString> _hidden;
    std::optional<qint64> _readSeq;
    QList<MessageItem> _items;
};

} // namespace quillo::ui

/*
 * Turns a room's messages and events into the rows of a Qt list model and keeps them in step with
 * the room. RowBuilder lays rows out in one forward pass, carrying the last day, the last sender
 * and the next event along. setRoom resets the model with the result; refresh and refreshFrom pass
 * a new list to _replaceFrom, which matches old and new rows by key() and reports removals,
 * inserts and restyled rows. Rebuilds reuse the read mark and own id stored by setRoom, so it
 * comes first.
 */
#include "MessageModel.h"

#include "ui/kit/TimeText.h"

#include <QLocale>

#include <algorithm>

namespace quillo::ui {

using service::ChatMessage;
using service::ChatRoom;

// The tests run from special to general: the unread line and event lines also have isDate set, so
// testing isDate first would give them a date's key. The prefix on events keeps their ids apart
// from message ids.
QString MessageItem::key() const
{
    if (unreadLine)
        return QStringLiteral("unread");
    if (!line.isEmpty())
        return QStringLiteral("event:") + message.id;
    return isDate ? QStringLiteral("date:") + day.toString(Qt::ISODate) : message.id;
}

bool MessageItem::sameLook(const MessageItem &other) const
{
    if (isDate != other.isDate || unreadLine != other.unreadLine || day != other.day || line != other.line)
        return false;
    if (isDate)
        return true;
    const ChatMessage &a = message;
    const ChatMessage &b = other.message;
    return own == other.own && firstOfRun == other.firstOfRun && a.id == b.id && a.t == b.t && a.body == b.body
        && a.deleted == b.deleted && a.extra == b.extra && a.senderId == b.senderId && a.time == b.time
        && a.seq == b.seq && a.delivery == b.delivery;
}

QString dateLineText(const QDate &day)
{
    static const QString weekdays[] = {QStringLiteral("월"), QStringLiteral("화"), QStringLiteral("수"),
                                       QStringLiteral("목"), QStringLiteral("금"), QStringLiteral("토"),
                                       QStringLiteral("일")};
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, hence the minus one: 5 March 2026 is a
    // Thursday, 4, and takes weekdays[3], "목". An invalid date gives 0 and would index before the
    // array, so callers must pass a valid day.
    return QStringLiteral("%1년 %2월 %3일 %4요일")
        .arg(day.year())
        .arg(day.month())
        .arg(day.day())
        .arg(weekdays[day.dayOfWeek() - 1]);
}

QString timeText(const QDateTime &time)
{
    return timeOfDay(time.toLocalTime().time());
}

QString unreadLineText()
{
    return QStringLiteral("여기서부터 안 읽은 메시지");
}

namespace {

// Lays rows out in order: a date line before the first row of each local day, the unread line
// before the first message after the read mark, a group's events at their times, each ending a
// run of one sender's messages.
struct RowBuilder {
    const ChatRoom &room;
    const QString &myId;
    const QSet<QString> &hidden;
    std::optional<qint64> readSeq;
    QList<MessageItem> items;
    QDate lastDay;
    // Without a read mark the line counts as placed already, which also keeps add() from
    // dereferencing an empty readSeq. The initializer reads readSeq, so this member has to stay
    // declared after it.
    bool unreadPlaced = !readSeq.has_value();
    bool previousIsMessage = false;
    QString previousSender;
    qsizetype nextEvent = 0;

    // Goes on after a message row already laid out.
    void resumeAfter(const MessageItem &row, bool unreadLineAbove)
    {
        lastDay = row.day;
        unreadPlaced = !readSeq || unreadLineAbove;
        previousIsMessage = true;
        previousSender = row.message.senderId;
        const QList<ChatMessage> &events = room.events();
        // Skips the events that add() has laid out above this row, those at or before its time.
        // With events at 10:00, 10:05 and 10:20 and a row of 10:05, the next event is index 2. The
        // binary search needs the events sorted by time.
        nextEvent = std::upper_bound(events.cbegin(), events.cend(), row.message.time,
                                     [](const QDateTime &time, const ChatMessage &event) { return time < event.time; })
                  - events.cbegin();
    }

    void dateLine(const QDate &day)
    {
        // lastDay starts out invalid, so the first row gets a date line. Only the latest day is
        // remembered, which is enough as long as rows arrive in time order.
        if (lastDay.isValid() && day == lastDay)
            return;
        MessageItem date;
        date.isDate = true;
        date.day = day;
        items.append(date);
        lastDay = day;
        previousIsMessage = false;
    }

    // Events up to `until` (all of them without it), each on its day.
    void eventsUntil(const std::optional<QDateTime> &until)
    {
        const QList<ChatMessage> &events = room.events();
        // An event with the same time as the message goes above it; resumeAfter uses the same
        // boundary, or a partial rebuild would repeat or lose that event. nextEvent keeps its
        // place between calls, so an event is laid out once.
        for (; nextEvent < events.size() && (!until || events[nextEvent].time <= *until); ++nextEvent) {
            const ChatMessage &event = events[nextEvent];
            const QDate day = event.time.toLocalTime().date();
            dateLine(day);
            MessageItem item;
            item.isDate = true;
            item.day = day;
            item.message = event;
            item.line = eventLineText(room, event);
            items.append(item);
            previousIsMessage = false;
        }
    }

    void add(const ChatMessage &message)
    {
        if (hidden.contains(message.id))
            return;
        eventsUntil(message.time);
        const QDate day = message.time.toLocalTime().date();
        dateLine(day);
        // This comes after dateLine so that the unread line stands below a new day's date. With a
        // read mark of 41 and messages 40, 41 and 43, the line goes above 43.
        if (!unreadPlaced && message.seq > *readSeq) {
            MessageItem line;
            line.isDate = true;
            line.unreadLine = true;
            line.day = day;
            items.append(line);
            unreadPlaced = true;
            previousIsMessage = false;
        }
        MessageItem item;
        item.day = day;
        item.message = message;
        item.own = message.senderId == myId;
        item.firstOfRun = !previousIsMessage || previousSender != message.senderId;
        items.append(item);
        previousIsMessage = true;
        previousSender = message.senderId;
    }
};

} // namespace

QList<MessageItem> buildItems(const ChatRoom &room, const QString &myId, const QSet<QString> &hidden,
                              std::optional<qint64> readSeq)
{
    if (room.isNull())
        return {};
    RowBuilder rows{room, myId, hidden, readSeq};
    rows.items.reserve(room.messages().size() + 8);
    for (const ChatMessage &message : room.messages())
        rows.add(message);
    rows.eventsUntil(std::nullopt);
    return rows.items;
}

QString eventLineText(const ChatRoom &room, const ChatMessage &event)
{
    const QString user = event.extraText(QStringLiteral("user"));
    QString name = event.extraText(QStringLiteral("name"));
    if (name.isEmpty())
        name = room.people().value(user).name;
    if (name.isEmpty())
        name = QStringLiteral("(알 수 없음)");
    if (event.t == QLatin1String("member"))
        return name + QStringLiteral(" 님이 들어왔습니다");
    if (event.t == QLatin1String("left"))
        return name + QStringLiteral(" 님이 나갔습니다");
    if (event.t == QLatin1String("title"))
        return QStringLiteral("대화방 제목이 바뀌었습니다: ") + event.extraText(QStringLiteral("title"));
    if (event.t == QLatin1String("owner"))
        return name + QStringLiteral(" 님이 방장이 되었습니다");
    return {};
}

MessageModel::MessageModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void MessageModel::setRoom(ChatRoom room, QString myId)
{
    beginResetModel();
    _room = std::move(room);
    _myId = std::move(myId);
    _readSeq.reset();
    if (_room.unreadFor(_myId) > 0)
        _readSeq = _room.reads().value(_myId);
    _items = buildItems(_room, _myId, _hidden, _readSeq);
    endResetModel();
}

void MessageModel::setHidden(QSet<QString> hidden)
{
    _hidden = std::move(hidden);
    refresh();
}

void MessageModel::refresh()
{
    _replaceFrom(0, buildItems(_room, _myId, _hidden, _readSeq));
    // Unread counts and sender cards are read live from the room: repaint every row once.
    refreshLive();
}

// Resumes a builder behind the nearest shown message before `index` and replaces only the rows
// after it. With index 50 and message 49 hidden, message 48 is the anchor and messages from 49 on
// are replayed, where add() drops 49 again.
void MessageModel::refreshFrom(int index)
{
    const QList<ChatMessage> &messages = _room.messages();
    // The last message shown before `index`: its row and those above it stay as they are.
    for (int i = std::min(index, int(messages.size())) - 1; i >= 0; --i) {
        if (_hidden.contains(messages[i].id))
            continue;
        const int anchor = rowOf(messages[i].id);
        // A message that is not hidden but has no row means rows and room disagree, so everything
        // is rebuilt below. The same happens when no shown message precedes `index`.
        if (anchor < 0)
            break;
        RowBuilder rows{_room, _myId, _hidden, _readSeq};
        const int unread = unreadLineRow();
        // The builder must know whether the unread line is among the kept rows; otherwise it could
        // place a second one or none.
        rows.resumeAfter(_items.at(anchor), unread >= 0 && unread < anchor);
        for (qsizetype next = i + 1; next < messages.size(); ++next)
            rows.add(messages[next]);
        rows.eventsUntil(std::nullopt);
        _replaceFrom(anchor + 1, std::move(rows.items));
        return;
    }
    _replaceFrom(0, buildItems(_room, _myId, _hidden, _readSeq));
}

int MessageModel::indexAfterRowOf(const QString &messageId) const
{
    const int row = rowOf(messageId);
    if (row < 0)
        return int(_room.messages().size());
    for (int above = row - 1; above >= 0; --above) {
        const MessageItem &item = _items.at(above);
        if (item.isDate)
            continue;
        if (const int at = _room.indexOf(item.message.id); at >= 0)
            return at + 1;
    }
    return 0;
}

void MessageModel::refreshLive()
{
    if (!_items.isEmpty())
        emit dataChanged(index(0), index(int(_items.size() - 1)), {Qt::DisplayRole, Qt::AccessibleTextRole});
}

// Compares keys from both ends and replaces what lies between. Old rows A B C D and new rows A B X
// D share a prefix of 2 and a suffix of 1, so C is removed at offset 2 and X is inserted there.
void MessageModel::_replaceFrom(int from, QList<MessageItem> fresh)
{
    const qsizetype oldCount = _items.size() - from;
    const qsizetype newCount = fresh.size();

    // The rows both lists share at the start and at the end stay; the middle is replaced.
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && _items[from + prefix].key() == fresh[prefix].key())
        ++prefix;
    qsizetype suffix = 0;
    // Counting only up to what the prefix left over keeps a row from belonging to both ends, so
    // the middle counts cannot turn negative.
    while (suffix < oldCount - prefix && suffix < newCount - prefix
           && _items[from + oldCount - 1 - suffix].key() == fresh[newCount - 1 - suffix].key())
        ++suffix;

    const qsizetype oldMiddle = oldCount - prefix - suffix;
    const qsizetype newMiddle = newCount - prefix - suffix;
    const qsizetype at = from + prefix;
    if (oldMiddle > 0) {
        beginRemoveRows({}, int(at), int(at + oldMiddle - 1));
        _items.remove(at, oldMiddle);
        endRemoveRows();
    }
    if (newMiddle > 0) {
        beginInsertRows({}, int(at), int(at + newMiddle - 1));
        _items.insert(at, newMiddle, MessageItem());
        std::move(fresh.begin() + prefix, fresh.begin() + prefix + newMiddle, _items.begin() + at);
        endInsertRows();
    }

    // Kept rows whose content changed (a deletion, a new run start) get their new look.
    for (qsizetype i = 0; i < newCount; ++i) {
        const qsizetype row = from + i;
        // The inserted rows are skipped: they are new already, and their entries in `fresh` have
        // been moved from. For the others, row from + i matches fresh[i] now that both have the
        // same length.
        if (i >= prefix && i < prefix + newMiddle)
            continue;
        if (!_items[row].sameLook(fresh[i])) {
            _items[row] = std::move(fresh[i]);
            // Sent before dataChanged so that the view has captured its place and forgotten the
            // row's height by the time it handles the change.
            emit rowsRestyled(int(row), int(row));
            const QModelIndex changed = index(int(row));
            emit dataChanged(changed, changed);
        }
    }
}

int MessageModel::rowOf(const QString &messageId) const
{
    // Searching from the end finds recent messages soonest. Event rows carry a message too, so
    // isDate is checked before the id.
    for (qsizetype row = _items.size() - 1; row >= 0; --row) {
        if (!_items[row].isDate && _items[row].message.id == messageId)
            return int(row);
    }
    return -1;
}

QString MessageModel::messageText(const ChatMessage &message)
{
    if (message.deleted)
        return QStringLiteral("삭제된 메시지입니다");
    if (message.isImage())
        return QStringLiteral("사진");
    if (message.isSticker() || message.isEmoticon())
        return QStringLiteral("이모티콘");
    if (message.isFile()) {
        const QString name = message.extraText(QStringLiteral("name"));
        return QStringLiteral("파일: ") + (name.isEmpty() ? QStringLiteral("파일") : name);
    }
    return message.body;
}

int MessageModel::unreadLineRow() const
{
    for (qsizetype row = 0; row < _items.size(); ++row) {
        if (_items[row].unreadLine)
            return int(row);
    }
    return -1;
}

QString MessageModel::spokenText(int row) const
{
    const MessageItem &item = _items.at(row);
    // Same order as in key(): the unread line and events have isDate set too.
    if (item.unreadLine)
        return unreadLineText();
    if (!item.line.isEmpty())
        return item.line;
    if (item.isDate)
        return dateLineText(item.day);
    const QString who = item.own ? QStringLiteral("나") : _room.sender(item.message).name;
    QString text = who + QStringLiteral(": ") + messageText(item.message) + QStringLiteral(", ")
                 + timeText(item.message.time);
    const int unread = _room.unreadCount(item.message);
    if (unread > 0)
        text += QStringLiteral(", 안 읽음 %1").arg(unread);
    if (item.message.delivery == service::ChatMessage::Delivery::pending)
        text += QStringLiteral(", 보내는 중");
    else if (item.message.isFailed())
        text += QStringLiteral(", 보내지 못함");
    return text;
}

int MessageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_items.size());
}

QVariant MessageModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _items.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return spokenText(index.row());
    case KeyRole:
        return _items.at(index.row()).key();
    default:
        return {};
    }
}

} // namespace quillo::ui

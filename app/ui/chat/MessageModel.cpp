#include "MessageModel.h"

#include <QLocale>

namespace quillo::ui {

using service::ChatMessage;
using service::ChatRoom;

QString MessageItem::key() const
{
    if (unreadLine)
        return QStringLiteral("unread");
    return isDate ? QStringLiteral("date:") + day.toString(Qt::ISODate) : message.id;
}

bool MessageItem::sameLook(const MessageItem &other) const
{
    if (isDate != other.isDate || unreadLine != other.unreadLine || day != other.day)
        return false;
    if (isDate)
        return true;
    const ChatMessage &a = message;
    const ChatMessage &b = other.message;
    return own == other.own && firstOfRun == other.firstOfRun && a.id == b.id && a.t == b.t && a.body == b.body
        && a.deleted == b.deleted && a.extra == b.extra && a.senderId == b.senderId && a.time == b.time
        && a.seq == b.seq;
}

QString dateLineText(const QDate &day)
{
    static const QString weekdays[] = {QStringLiteral("월"), QStringLiteral("화"), QStringLiteral("수"),
                                       QStringLiteral("목"), QStringLiteral("금"), QStringLiteral("토"),
                                       QStringLiteral("일")};
    return QStringLiteral("%1년 %2월 %3일 %4요일")
        .arg(day.year())
        .arg(day.month())
        .arg(day.day())
        .arg(weekdays[day.dayOfWeek() - 1]);
}

QString timeText(const QDateTime &time)
{
    static const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    return korean.toString(time.toLocalTime().time(), QLocale::ShortFormat);
}

QString unreadLineText()
{
    return QStringLiteral("여기서부터 안 읽은 메시지");
}

QList<MessageItem> buildItems(const ChatRoom &room, const QString &myId, const QSet<QString> &hidden,
                              std::optional<qint64> readSeq)
{
    bool unreadPlaced = !readSeq.has_value();
    QList<MessageItem> items;
    if (room.isNull())
        return items;
    items.reserve(room.messages().size() + 8);
    QDate lastDay;
    bool previousIsMessage = false;
    QString previousSender;
    for (const ChatMessage &message : room.messages()) {
        if (hidden.contains(message.id))
            continue;
        const QDate day = message.time.toLocalTime().date();
        if (!lastDay.isValid() || day != lastDay) {
            MessageItem date;
            date.isDate = true;
            date.day = day;
            items.append(date);
            lastDay = day;
            previousIsMessage = false;
        }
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
    return items;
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
    QList<MessageItem> fresh = buildItems(_room, _myId, _hidden, _readSeq);
    const qsizetype oldCount = _items.size();
    const qsizetype newCount = fresh.size();

    // The rows both lists share at the start and at the end stay; the middle is replaced.
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && _items[prefix].key() == fresh[prefix].key())
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix
           && _items[oldCount - 1 - suffix].key() == fresh[newCount - 1 - suffix].key())
        ++suffix;

    const qsizetype oldMiddle = oldCount - prefix - suffix;
    const qsizetype newMiddle = newCount - prefix - suffix;
    if (oldMiddle > 0) {
        beginRemoveRows({}, int(prefix), int(prefix + oldMiddle - 1));
        _items.remove(prefix, oldMiddle);
        endRemoveRows();
    }
    if (newMiddle > 0) {
        beginInsertRows({}, int(prefix), int(prefix + newMiddle - 1));
        for (qsizetype i = 0; i < newMiddle; ++i)
            _items.insert(prefix + i, fresh[prefix + i]);
        endInsertRows();
    }

    // Kept rows whose content changed (a deletion, a new run start) get their new look.
    for (qsizetype row = 0; row < _items.size(); ++row) {
        if (!_items[row].sameLook(fresh[row])) {
            _items[row] = fresh[row];
            emit rowsRestyled(int(row), int(row));
            const QModelIndex at = index(int(row));
            emit dataChanged(at, at);
        }
    }
    // Unread counts and sender cards are read live from the room: repaint every row once.
    if (!_items.isEmpty())
        emit dataChanged(index(0), index(int(_items.size() - 1)), {Qt::DisplayRole, Qt::AccessibleTextRole});
}

int MessageModel::rowOf(const QString &messageId) const
{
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
    if (item.unreadLine)
        return unreadLineText();
    if (item.isDate)
        return dateLineText(item.day);
    const QString who = item.own ? QStringLiteral("나") : _room.sender(item.message).name;
    QString text = who + QStringLiteral(": ") + messageText(item.message) + QStringLiteral(", ")
                 + timeText(item.message.time);
    const int unread = _room.unreadCount(item.message);
    if (unread > 0)
        text += QStringLiteral(", 안 읽음 %1").arg(unread);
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

#include "RoomListModel.h"

#include "service/chat/ChatService.h"
#include "ui/home/RoomText.h"

#include <QTimer>


namespace quillo::ui {

using service::ChatRoom;

RoomListModel::RoomListModel(service::ChatService &chat, QObject *parent)
    : QAbstractListModel(parent)
    , _chat(chat)
{
    _rows = _sorted();
    _recount();
    connect(&chat, &service::ChatService::roomAdded, this, &RoomListModel::_schedule);
    connect(&chat, &service::ChatService::roomRemoved, this, &RoomListModel::_schedule);
    connect(&chat, &service::ChatService::roomChanged, this, [this](const ChatRoom &room, service::RoomChanges changes) {
        // A group's event lines are not on the list; everything else of the room is.
        if (changes & ~service::RoomChanges(service::RoomChange::events))
            _schedule(room);
    });
    connect(&chat, &service::ChatService::draftChanged, this, [this](const QString &roomId) {
        if (const int row = rowOf(roomId); row >= 0)
            emit dataChanged(index(row), index(row));
    });
}

QString RoomListModel::_draft(const ChatRoom &room) const
{
    return _chat.draft(room.id()).trimmed();
}

QString RoomListModel::_preview(const ChatRoom &room) const
{
    // New messages from others win over the user's own draft, which keeps its mark on the row.
    const QString draft = _draft(room);
    if (!draft.isEmpty() && room.unreadFor(_chat.userId()) == 0)
        return QStringLiteral("[임시 저장] ") + oneLine(draft);
    return oneLine(room.preview());
}

int RoomListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

ChatRoom RoomListModel::roomAt(int row) const
{
    return row >= 0 && row < _rows.size() ? _rows.at(row) : ChatRoom();
}

int RoomListModel::rowOf(const QString &roomId) const
{
    for (int i = 0; i < _rows.size(); ++i) {
        if (_rows.at(i).id() == roomId)
            return i;
    }
    return -1;
}

QVariant RoomListModel::data(const QModelIndex &index, int role) const
{
    const ChatRoom room = roomAt(index.row());
    if (!index.isValid() || room.isNull())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return room.title();
    case CountRole:
        return room.isGroup() ? QString::number(room.memberCount()) : QString();
    case DraftRole:
        return !_draft(room).isEmpty();
    case RoomRole:
        return QVariant::fromValue(room);
    case RoomIdRole:
        return room.id();
    case PreviewRole:
        return _preview(room);
    case WhenRole:
        return roomWhen(room.lastTime());
    case UnreadRole:
        return room.unreadFor(_chat.userId());
    case GroupRole:
        return room.isGroup();
    case AvatarRole:
        return room.isGroup() ? QString() : room.avatar();
    case Qt::AccessibleTextRole: {
        QStringList parts{room.title()};
        if (room.isGroup())
            parts << QStringLiteral("%1명").arg(room.memberCount());
        const QString preview = _preview(room);
        if (!preview.isEmpty())
            parts << preview;
        if (!_draft(room).isEmpty() && !preview.startsWith(QStringLiteral("[임시 저장]")))
            parts << QStringLiteral("임시 저장한 글 있음");
        const QString when = roomWhen(room.lastTime());
        if (!when.isEmpty())
            parts << when;
        if (const qint64 unread = room.unreadFor(_chat.userId()); unread > 0)
            parts << QStringLiteral("안 읽은 메시지 %1개").arg(unread);
        return parts.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}

QList<ChatRoom> RoomListModel::_sorted() const
{
    // Newest first; the id keeps rooms with the same time in a steady order.
    return _chat.rooms();
}

void RoomListModel::_schedule(const ChatRoom &room)
{
    _pending.insert(room.id());
    if (_scheduled)
        return;
    _scheduled = true;
    QTimer::singleShot(0, this, &RoomListModel::flush);
}

void RoomListModel::flush()
{
    _scheduled = false;
    if (_pending.isEmpty())
        return;
    const QSet<QString> changed = std::exchange(_pending, {});
    const QList<ChatRoom> target = _sorted();
    // Rooms that are gone (left, removed, or replaced by a new room of the same id).
    for (int i = int(_rows.size()) - 1; i >= 0; --i) {
        if (_chat.room(_rows.at(i).id()) != _rows.at(i)) {
            beginRemoveRows({}, i, i);
            _rows.removeAt(i);
            endRemoveRows();
        }
    }
    // Walk the wanted order: move rows that changed place, insert new ones.
    for (int i = 0; i < target.size(); ++i) {
        const ChatRoom &room = target.at(i);
        if (i < _rows.size() && _rows.at(i) == room)
            continue;
        int from = -1;
        for (int j = i + 1; j < _rows.size(); ++j) {
            if (_rows.at(j) == room) {
                from = j;
                break;
            }
        }
        if (from >= 0) {
            beginMoveRows({}, from, from, {}, i);
            _rows.move(from, i);
            endMoveRows();
        } else {
            beginInsertRows({}, i, i);
            _rows.insert(i, room);
            endInsertRows();
        }
    }
    // Rows whose room changed in place repaint alone.
    for (int i = 0; i < _rows.size(); ++i) {
        if (changed.contains(_rows.at(i).id())) {
            const QModelIndex at = index(i);
            emit dataChanged(at, at);
        }
    }
    ++_refreshes;
    _recount();
    emit refreshed();
}

void RoomListModel::_recount()
{
    qint64 total = 0;
    const QString me = _chat.userId();
    for (const ChatRoom &room : std::as_const(_rows))
        total += room.unreadFor(me);
    if (total == _unreadTotal)
        return;
    _unreadTotal = total;
    emit unreadTotalChanged(total);
}

} // namespace quillo::ui

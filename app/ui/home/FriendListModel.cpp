#include "FriendListModel.h"

#include "service/chat/ChatService.h"
#include "ui/kit/StatusIcons.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/Views.h"

#include <QTimer>

namespace quillo::ui {

using service::FriendState;
using service::Person;

FriendListModel::FriendListModel(service::ChatService &chat, QObject *parent)
    : QAbstractListModel(parent)
    , _chat(chat)
{
    _rows = _build();
    connect(&chat, &service::ChatService::friendUpdates, this, &FriendListModel::_schedule);
    connect(&chat, &service::ChatService::meChanged, this, &FriendListModel::_schedule);
    flush();
}

int FriendListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

Qt::ItemFlags FriendListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Kind kind = _rows.at(index.row()).kind;
    if (kind == Kind::header || kind == Kind::hint || kind == Kind::end)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QList<FriendListModel::Row> FriendListModel::_build() const
{
    QList<Row> received, friends, sent;
    for (const service::FriendEntry &entry : _chat.friends()) {
        switch (entry.state) {
        case FriendState::received:
            received.append({Kind::received, entry.person});
            break;
        case FriendState::friend_:
            friends.append({Kind::friend_, entry.person, {}, _chat.isOnline(entry.person.id)});
            break;
        case FriendState::requested:
            sent.append({Kind::sent, entry.person});
            break;
        }
    }
    QList<Row> rows{{Kind::me, _chat.me()}};
    if (!received.isEmpty()) {
        rows.append({Kind::header, {}, QStringLiteral("받은 친구 요청 ") + QString::number(received.size())});
        rows.append(received);
    }
    rows.append({Kind::header, {}, QStringLiteral("친구 ") + QString::number(friends.size())});
    if (friends.isEmpty())
        rows.append({Kind::hint, {}, QStringLiteral("오른쪽 아래 버튼으로 친구의 사용자ID를 입력해 친구 요청을 보내세요")});
    rows.append(friends);
    if (!sent.isEmpty()) {
        rows.append({Kind::header, {}, QStringLiteral("보낸 요청 ") + QString::number(sent.size())});
        rows.append(sent);
    }
    // Room at the end so the last row is not under the action button.
    rows.append({Kind::end});
    return rows;
}

void FriendListModel::_schedule()
{
    if (_scheduled)
        return;
    _scheduled = true;
    QTimer::singleShot(0, this, &FriendListModel::flush);
}

void FriendListModel::flush()
{
    _scheduled = false;
    const QList<Row> rows = _build();
    bool sameShape = rows.size() == _rows.size();
    for (int i = 0; sameShape && i < rows.size(); ++i)
        sameShape = rows.at(i).kind == _rows.at(i).kind && rows.at(i).person.id == _rows.at(i).person.id;
    if (sameShape) {
        // Only what a row shows changed (a status, a name, online state): repaint those rows.
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i) == _rows.at(i))
                continue;
            _rows[i] = rows.at(i);
            emit dataChanged(index(i), index(i));
        }
    } else {
        beginResetModel();
        _rows = rows;
        endResetModel();
    }
    ++_refreshes;
    int received = 0;
    for (const Row &row : std::as_const(_rows))
        received += row.kind == Kind::received;
    if (received != _received) {
        _received = received;
        emit receivedCountChanged(received);
    }
}

int FriendListModel::rowOf(Kind kind, const QString &userId) const
{
    for (int i = 0; i < _rows.size(); ++i) {
        if (_rows.at(i).kind == kind && _rows.at(i).person.id == userId)
            return i;
    }
    return -1;
}

QList<Person> FriendListModel::mutualFriends() const
{
    QList<Person> friends;
    for (const Row &row : _rows) {
        if (row.kind == Kind::friend_)
            friends.append(row.person);
    }
    return friends;
}

QVariant FriendListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const Row &row = _rows.at(index.row());
    const QString fallback = idText(row.person.username);
    switch (role) {
    case KindRole:
        return QVariant::fromValue(row.kind);
    case PersonRole:
        return QVariant::fromValue(row.person);
    case OnlineRole:
        return row.online;
    case Qt::DisplayRole:
        return row.kind == Kind::header || row.kind == Kind::hint ? row.text : row.person.name;
    case StatusRole:
        if (row.kind == Kind::sent)
            return fallback + QStringLiteral(" · 수락 기다리는 중");
        return statusLineText(statusOf(row.person), fallback);
    case Qt::AccessibleTextRole: {
        const QString status = data(index, StatusRole).toString();
        switch (row.kind) {
        case Kind::me:
            return QStringLiteral("내 프로필, %1, %2").arg(row.person.name, status);
        case Kind::header:
        case Kind::hint:
            return row.text;
        case Kind::received:
            return QStringLiteral("%1, %2, 받은 친구 요청 (수락 또는 거절)").arg(row.person.name, status);
        case Kind::friend_:
            return QStringLiteral("%1, %2, %3")
                .arg(row.person.name, row.online ? QStringLiteral("온라인") : QStringLiteral("오프라인"), status);
        case Kind::sent:
            return QStringLiteral("%1, %2 (취소할 수 있음)").arg(row.person.name, status);
        case Kind::end:
            // The room left under the action button; a reader says where the list stops.
            return QStringLiteral("목록 끝");
        }
        return {};
    }
    default:
        return {};
    }
}

} // namespace quillo::ui

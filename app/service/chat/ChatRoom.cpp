#include "ChatRoom.h"

#include "RoomData.h"

#include <algorithm>

namespace quillo::service {

void RoomData::insertMessage(ChatMessage message)
{
    // Live messages nearly always belong at the end; history pages arrive newest first.
    auto at = std::upper_bound(messages.begin(), messages.end(), message,
                               [](const ChatMessage &a, const ChatMessage &b) { return a.before(b); });
    const int index = int(at - messages.begin());
    messageAt.insert(message.id, index);
    if (index == messages.size()) {
        messages.append(std::move(message));
        return;
    }
    messages.insert(index, std::move(message));
    for (int i = index + 1; i < messages.size(); ++i)
        messageAt[messages[i].id] = i;
}

ChatRoom::ChatRoom(QString roomId, bool group, QString target)
    : _d(std::make_shared<RoomData>())
{
    _d->id = std::move(roomId);
    _d->group = group;
    _d->target = std::move(target);
}

const QString &ChatRoom::id() const { return _d->id; }
bool ChatRoom::isGroup() const { return _d->group; }
const QString &ChatRoom::target() const { return _d->target; }
const QString &ChatRoom::title() const { return _d->title; }
const QString &ChatRoom::avatar() const { return _d->avatar; }
const QString &ChatRoom::owner() const { return _d->owner; }
qint64 ChatRoom::lastSeq() const { return _d->lastSeq; }
const QString &ChatRoom::preview() const { return _d->preview; }
const QDateTime &ChatRoom::lastTime() const { return _d->lastTime; }
const QList<ChatMessage> &ChatRoom::messages() const { return _d->messages; }
const QHash<QString, qint64> &ChatRoom::reads() const { return _d->reads; }
const QHash<QString, Person> &ChatRoom::people() const { return _d->people; }

int ChatRoom::memberCount() const
{
    return int(_d->reads.size());
}

qint64 ChatRoom::unreadFor(const QString &userId) const
{
    const qint64 read = _d->reads.value(userId, _d->lastSeq);
    return std::max<qint64>(0, _d->lastSeq - read);
}

int ChatRoom::unreadCount(const ChatMessage &message) const
{
    if (message.seq == 0)
        return 0;
    int count = 0;
    for (auto it = _d->reads.cbegin(); it != _d->reads.cend(); ++it)
        if (it.key() != message.senderId && it.value() < message.seq)
            ++count;
    return count;
}

Person ChatRoom::sender(const ChatMessage &message) const
{
    if (auto it = _d->people.constFind(message.senderId); it != _d->people.cend())
        return *it;
    Person person;
    person.id = message.senderId;
    person.name = message.senderName;
    return person;
}

const ChatMessage *ChatRoom::message(const QString &messageId) const
{
    const auto it = _d->messageAt.constFind(messageId);
    return it == _d->messageAt.cend() ? nullptr : &_d->messages[*it];
}

} // namespace quillo::service

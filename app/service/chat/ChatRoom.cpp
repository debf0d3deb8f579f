/*
 * Keeps a room's messages and events in order and answers questions about them through the
 * ChatRoom handle. insertMessage and removeMessage change the message list and the `messageAt`
 * index together, and lookups by id trust that index instead of searching. Accessors that return
 * references or pointers lead into the shared data, so they show later changes. They dereference
 * the handle unchecked: test for a null room first.
 */
#include "ChatRoom.h"

#include "RoomData.h"

#include <algorithm>

namespace quillo::service {

bool RoomData::noteEvent(ChatMessage event)
{
    // A long history keeps the newest events only.
    constexpr qsizetype kept = 200;
    if (event.id.isEmpty() || std::any_of(events.cbegin(), events.cend(), [&](const ChatMessage &known) { return known.id == event.id; }))
        return false;
    // upper_bound places an event after those with the same time, so ties keep their order of
    // arrival.
    auto at = std::upper_bound(events.begin(), events.end(), event,
                               [](const ChatMessage &a, const ChatMessage &b) { return a.time < b.time; });
    events.insert(at, std::move(event));
    // The oldest events are at the front: with 201 entries, the first one goes.
    if (events.size() > kept)
        events.remove(0, events.size() - kept);
    return true;
}

// The id must not be in the room yet: a second insertion would redirect the index and leave the
// earlier copy in the list without one.
void RoomData::insertMessage(ChatMessage message)
{
    // Live messages nearly always belong at the end; history pages arrive newest first.
    auto at = std::upper_bound(messages.begin(), messages.end(), message,
                               [](const ChatMessage &a, const ChatMessage &b) { return a.before(b); });
    // Position and id are taken before the insertion, which can invalidate `at` and moves the id
    // out of `message`.
    const int index = int(at - messages.begin());
    messageAt.insert(message.id, index);
    if (index == messages.size()) {
        messages.append(std::move(message));
        return;
    }
    messages.insert(index, std::move(message));
    // Everything behind the new message moved up by one. Inserting at 2 in a list of five sends
    // the old 2 to 4 to 3 to 5, and those are re-indexed.
    for (int i = index + 1; i < messages.size(); ++i)
        messageAt[messages[i].id] = i;
}

bool RoomData::removeMessage(const QString &messageId)
{
    const auto at = messageAt.constFind(messageId);
    if (at == messageAt.cend())
        return false;
    // Copied first, because erasing the entry invalidates the iterator.
    const int index = *at;
    messageAt.erase(at);
    messages.removeAt(index);
    for (int i = index; i < messages.size(); ++i)
        messageAt[messages[i].id] = i;
    return true;
}

ChatRoom::ChatRoom(QString roomId, bool group, QString target)
    : _d(std::make_shared<RoomData>())
{
    _d->id = std::move(roomId);
    _d->group = group;
    _d->target = std::move(target);
}

const QString &ChatRoom::id() const { return _d->id; }

QDateTime ChatRoom::activeAt() const
{
    return _d->lastTime.toMSecsSinceEpoch() > 0 ? _d->lastTime : _d->seenAt;
}
bool ChatRoom::isGroup() const { return _d->group; }
const QString &ChatRoom::target() const { return _d->target; }
const QString &ChatRoom::title() const { return _d->title; }
const QString &ChatRoom::avatar() const { return _d->avatar; }
const QString &ChatRoom::owner() const { return _d->owner; }
qint64 ChatRoom::lastSeq() const { return _d->lastSeq; }
const QString &ChatRoom::preview() const { return _d->preview; }
const QDateTime &ChatRoom::lastTime() const { return _d->lastTime; }
const QList<ChatMessage> &ChatRoom::messages() const { return _d->messages; }
const QList<ChatMessage> &ChatRoom::events() const { return _d->events; }
const QHash<QString, qint64> &ChatRoom::reads() const { return _d->reads; }
const QHash<QString, Person> &ChatRoom::people() const { return _d->people; }

// Counts read marks, not cards, since people() also holds former members.
int ChatRoom::memberCount() const
{
    return int(_d->reads.size());
}

qint64 ChatRoom::unreadFor(const QString &userId) const
{
    // Without a mark the default is lastSeq itself, which gives 0. With lastSeq 12, a mark of 9
    // gives 3.
    const qint64 read = _d->reads.value(userId, _d->lastSeq);
    return std::max<qint64>(0, _d->lastSeq - read);
}

int ChatRoom::unreadCount(const ChatMessage &message) const
{
    if (message.seq == 0)
        return 0;
    int count = 0;
    // The sender is skipped even if their own mark lags. For seq 7 sent by B and marks A 7, B 5, C
    // 6, only C counts.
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

int ChatRoom::indexOf(const QString &messageId) const
{
    return _d->messageAt.value(messageId, -1);
}

// The pointer leads into the message list, so use it before messages are next added or removed.
const ChatMessage *ChatRoom::message(const QString &messageId) const
{
    const auto it = _d->messageAt.constFind(messageId);
    return it == _d->messageAt.cend() ? nullptr : &_d->messages[*it];
}

} // namespace quillo::service

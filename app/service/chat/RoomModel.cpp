/*
 * Turns chat list entries, state answers and channel messages into changes of a RoomData, and
 * reports them in a RoomDelta. apply() parses the message text and sends system types to
 * applySystem(); a visible message updates the one with its id or is inserted. An own message
 * enters through addOutgoing() under a local id and takes the service's id in settleOutgoing(), or
 * gives way in apply() if the delivered copy comes first. A newly numbered message also raises its
 * sender's read mark.
 */
#include "RoomModel.h"

#include "MessageContent.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <QTimeZone>

#include <cmath>

namespace quillo::service {

using namespace roomModel;

namespace {

const QString kT = QStringLiteral("t");
const QString kSeq = QStringLiteral("seq");
const QString kBody = QStringLiteral("body");
const QString kDeleted = QStringLiteral("deleted");
const QString kUser = QStringLiteral("user");

RoomDelta applySystem(RoomData &room, const QString &t, const QJsonObject &content)
{
    RoomDelta delta;
    const QJsonValue user = content.value(kUser);
    if (t == QLatin1String("read")) {
        if (user.isString())
            delta += advanceRead(room, user.toString(), integerOf(content.value(kSeq)));
    } else if (t == QLatin1String("member")) {
        if (!user.isString() || user.toString().isEmpty())
            return delta;
        const QString id = user.toString();
        // A repeated join keeps the existing mark: a member who has read up to 12 stays there when
        // the content says 5.
        if (!room.reads.contains(id)) {
            room.reads.insert(id, integerOf(content.value(kSeq)));
            delta.room |= RoomChange::members | RoomChange::reads;
        }
        const Person card = Person::fromCard(id, content);
        // value() yields a default Person for an unknown id, so contains() is needed to store a
        // card equal to that default.
        if (room.people.value(id) != card || !room.people.contains(id)) {
            room.people.insert(id, card);
            delta.room |= RoomChange::members;
        }
    } else if (t == QLatin1String("left")) {
        if (user.isString())
            delta += removeMember(room, user.toString());
    } else if (t == QLatin1String("title")) {
        const QJsonValue title = content.value(QStringLiteral("title"));
        if (title.isString())
            delta += setTitle(room, title.toString());
    } else if (t == QLatin1String("owner")) {
        if (user.isString() && room.owner != user.toString()) {
            room.owner = user.toString();
            delta.room |= RoomChange::members;
        }
    }
    return delta;
}

// Inserts a message new to the room.
RoomDelta insert(RoomData &room, ChatMessage message)
{
    RoomDelta delta;
    delta.added.append(message.id);
    room.insertMessage(std::move(message));
    return delta;
}

} // namespace

RoomDelta &RoomDelta::operator+=(const RoomDelta &other)
{
    added += other.added;
    changed += other.changed;
    removed += other.removed;
    room |= other.room;
    return *this;
}

namespace roomModel {

// A fraction is cut toward zero, 7.9 to 7, while the text "7.9" yields the fallback. The bound on
// doubles stays below 2^53, about 9.007e15, up to which they hold whole numbers exactly; larger
// 64-bit values get through as text.
qint64 integerOf(const QJsonValue &value, qint64 fallback)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        return std::isfinite(number) && std::abs(number) < 9.0e15 ? qint64(number) : fallback;
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 number = value.toString().toLongLong(&ok);
        return ok ? number : fallback;
    }
    return fallback;
}

RoomDelta applyListEntry(RoomData &room, const QJsonObject &entry)
{
    RoomDelta delta;
    const QString title = entry.value(QStringLiteral("title")).toString();
    const QString avatar = entry.value(QStringLiteral("avatar")).toString();
    if (title != room.title || avatar != room.avatar) {
        room.title = title;
        room.avatar = avatar;
        delta.room |= RoomChange::title;
    }
    // A missing number becomes -1, below the 0 a room starts with, so such an entry changes only
    // title and avatar.
    const qint64 lastSeq = integerOf(entry.value(QStringLiteral("lastSeq")), -1);
    // An equal number passes too, because an edit can alter the last preview without a new
    // sequence. With the room at 40, an entry at 39 is ignored here, 40 refreshes and 41 advances.
    if (lastSeq >= room.lastSeq) {
        const QString preview = entry.value(QStringLiteral("preview")).toString();
        const QDateTime lastTime = QDateTime::fromMSecsSinceEpoch(integerOf(entry.value(QStringLiteral("lastMs"))));
        if (lastSeq != room.lastSeq || preview != room.preview || lastTime != room.lastTime)
            delta.room |= RoomChange::last;
        room.lastSeq = lastSeq;
        room.preview = preview;
        room.lastTime = lastTime;
    }
    return delta;
}

RoomDelta applyState(RoomData &room, const QJsonObject &state)
{
    RoomDelta delta;
    // Built as a full new table: members absent from the answer drop out, and marks may go down as
    // well as up.
    QHash<QString, qint64> reads;
    for (const QJsonValue &member : state.value(QStringLiteral("members")).toArray()) {
        const QString id = member.toObject().value(QStringLiteral("userId")).toString();
        if (!id.isEmpty())
            reads.insert(id, integerOf(member.toObject().value(QStringLiteral("readSeq"))));
    }
    if (reads != room.reads) {
        // Only a different set of ids counts as a member change: {a:3, b:5} to {a:4, b:5} reports
        // reads, to {a:3} reports both.
        if (QSet<QString>(reads.keyBegin(), reads.keyEnd()) != QSet<QString>(room.reads.keyBegin(), room.reads.keyEnd()))
            delta.room |= RoomChange::members;
        delta.room |= RoomChange::reads;
        room.reads = std::move(reads);
    }
    const QJsonObject users = state.value(QStringLiteral("users")).toObject();
    for (auto it = users.constBegin(); it != users.constEnd(); ++it) {
        if (!it.value().isObject())
            continue;
        const Person card = Person::fromCard(it.key(), it.value().toObject());
        if (const auto known = room.people.constFind(it.key()); known == room.people.cend() || *known != card) {
            room.people.insert(it.key(), card);
            delta.room |= RoomChange::members;
        }
    }
    const qint64 lastSeq = integerOf(state.value(QStringLiteral("lastSeq")));
    // Only the number moves up here; preview and time stay until a list entry or a message brings
    // them.
    if (lastSeq > room.lastSeq) {
        room.lastSeq = lastSeq;
        delta.room |= RoomChange::last;
    }
    const QString owner = state.value(QStringLiteral("owner")).toString();
    if (owner != room.owner) {
        room.owner = owner;
        delta.room |= RoomChange::members;
    }
    return delta;
}

RoomDelta apply(RoomData &room, const WireMessage &message)
{
    RoomDelta delta;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message.content.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return delta;
    const QJsonObject content = document.object();
    const QString t = content.value(kT).toString();

    if (content::isSystemType(t)) {
        delta += applySystem(room, t, content);
        // An event is offered even when applySystem() found nothing to change; noteEvent() refuses
        // one it already has. Its extra keeps the whole content except for t.
        if (room.group && t != QLatin1String("read")) {
            ChatMessage event;
            event.id = message.messageId;
            event.senderId = message.senderId;
            event.t = t;
            event.extra = content;
            event.extra.remove(kT);
            event.time = message.createTime;
            if (room.noteEvent(std::move(event)))
                delta.room |= RoomChange::events;
        }
        return delta;
    }
    if (!content::isVisibleType(t) || message.messageId.isEmpty())
        return delta;

    const qint64 seq = integerOf(content.value(kSeq));
    const bool deleted = content.value(kDeleted).toBool(false);
    const QString body = content.value(kBody).toString();
    QJsonObject extra = content;
    extra.remove(kT);
    extra.remove(kSeq);
    extra.remove(kBody);
    extra.remove(kDeleted);
    const QString preview = content::previewLine(t, body, extra, deleted);
    // The room's last message: its sequence, preview and time.
    const auto setLast = [&](qint64 lastSeq, const QString &lastPreview, const QDateTime &time) {
        if (lastSeq != room.lastSeq || lastPreview != room.preview || time != room.lastTime)
            delta.room |= RoomChange::last;
        room.lastSeq = lastSeq;
        room.preview = lastPreview;
        room.lastTime = time;
    };

    if (const auto at = room.messageAt.constFind(message.messageId); at != room.messageAt.cend()) {
        // The reference holds only while nothing is inserted into or removed from messages;
        // setLast and advanceRead leave that list alone.
        ChatMessage &known = room.messages[*at];
        if (known.t != t || known.body != body || known.extra != extra || known.deleted != deleted) {
            known.t = t;
            known.body = body;
            known.extra = extra;
            known.deleted = deleted;
            delta.changed.append(known.id);
        }
        // Settled from its acknowledgement, it learns its number now.
        if (known.seq == 0 && seq > 0) {
            known.seq = seq;
            delta.changed.append(known.id);
            delta += advanceRead(room, message.senderId, seq);
            if (seq >= room.lastSeq)
                setLast(seq, room.preview, message.createTime.toLocalTime());
        }
        // Also completes the block above, which passes the old preview: a message that just became
        // the last one gets its own preview here. An edit of an earlier message leaves the preview
        // alone.
        if (known.seq == room.lastSeq)
            setLast(room.lastSeq, preview, room.lastTime);
        return delta;
    }
    // The service's copy of an own message shown while on its way takes its place.
    if (const QString clientId = extra.value(QStringLiteral("clientId")).toString(); !clientId.isEmpty()) {
        const QString local = outgoingId(clientId);
        // The sender must match as well, or another user's message with the same clientId would
        // remove the local copy.
        if (const auto at = room.messageAt.constFind(local);
            at != room.messageAt.cend() && room.messages.at(*at).senderId == message.senderId)
            delta += remove(room, local);
    }

    ChatMessage added;
    added.id = message.messageId;
    added.seq = seq;
    added.senderId = message.senderId;
    added.senderName = message.username;
    added.t = t;
    added.body = body;
    added.extra = extra;
    added.time = message.createTime;
    added.deleted = deleted;
    // An older message arriving late is inserted without touching the preview: with the room at
    // 40, number 38 leaves it, 40 and up replace it.
    if (seq >= room.lastSeq)
        setLast(seq, preview, message.createTime.toLocalTime());
    delta += insert(room, std::move(added));
    // A sender has read their own message; without a number, seq 0, this does nothing.
    delta += advanceRead(room, message.senderId, seq);
    return delta;
}

// Leaves lastSeq, preview and read marks as they are, unlike apply().
RoomDelta addStored(RoomData &room, const ChatMessage &message)
{
    if (room.messageAt.contains(message.id))
        return {};
    return insert(room, message);
}

// apply() rebuilds this id from the clientId to find the local copy, so both sides must use this
// function: c1 becomes out:c1.
QString outgoingId(const QString &clientId)
{
    return QStringLiteral("out:") + clientId;
}

RoomDelta addOutgoing(RoomData &room, ChatMessage message)
{
    message.id = outgoingId(message.clientId());
    // Zero marks a message without a number; apply() looks for it to fill in the real one.
    message.seq = 0;
    message.delivery = ChatMessage::Delivery::pending;
    RoomDelta delta = remove(room, message.id);
    delta += insert(room, std::move(message));
    return delta;
}

RoomDelta settleOutgoing(RoomData &room, const QString &localId, const QString &messageId, const QDateTime &time)
{
    const auto at = room.messageAt.constFind(localId);
    if (at == room.messageAt.cend())
        return {};
    // Copied out first, because remove() takes the original from the list.
    ChatMessage settled = room.messages.at(*at);
    RoomDelta delta = remove(room, localId);
    if (room.messageAt.contains(messageId))
        return delta;
    // Taken out and put in again rather than edited, since both the key in messageAt and the place
    // by time can change. seq stays 0 until the delivered copy arrives.
    settled.id = messageId;
    settled.time = time;
    settled.delivery = ChatMessage::Delivery::sent;
    delta += insert(room, std::move(settled));
    return delta;
}

RoomDelta setDelivery(RoomData &room, const QString &messageId, ChatMessage::Delivery delivery)
{
    RoomDelta delta;
    const auto at = room.messageAt.constFind(messageId);
    if (at == room.messageAt.cend() || room.messages[*at].delivery == delivery)
        return delta;
    room.messages[*at].delivery = delivery;
    delta.changed.append(messageId);
    return delta;
}

RoomDelta remove(RoomData &room, const QString &messageId)
{
    RoomDelta delta;
    if (room.removeMessage(messageId))
        delta.removed.append(messageId);
    return delta;
}

// Marks only rise: at 5, an 8 is taken and a later 6 is ignored.
RoomDelta advanceRead(RoomData &room, const QString &userId, qint64 seq)
{
    RoomDelta delta;
    // Zero means no number, so such a message neither moves a mark nor adds a member.
    if (seq <= 0 || userId.isEmpty())
        return delta;
    auto it = room.reads.find(userId);
    if (it == room.reads.end()) {
        room.reads.insert(userId, seq);
        delta.room |= RoomChange::members | RoomChange::reads;
    } else if (*it < seq) {
        *it = seq;
        delta.room |= RoomChange::reads;
    }
    return delta;
}

// Unlike advanceRead(), takes the number as given, so a mark can go from 8 back to 5, or to 0.
RoomDelta setRead(RoomData &room, const QString &userId, qint64 seq)
{
    RoomDelta delta;
    auto it = room.reads.find(userId);
    if (it == room.reads.end()) {
        room.reads.insert(userId, seq);
        delta.room |= RoomChange::members | RoomChange::reads;
    } else if (*it != seq) {
        *it = seq;
        delta.room |= RoomChange::reads;
    }
    return delta;
}

RoomDelta removeMember(RoomData &room, const QString &userId)
{
    RoomDelta delta;
    // reads doubles as the member list, so dropping the mark is what ends the membership.
    if (room.reads.remove(userId))
        delta.room |= RoomChange::members | RoomChange::reads;
    return delta;
}

RoomDelta setTitle(RoomData &room, const QString &title)
{
    RoomDelta delta;
    if (room.title != title) {
        room.title = title;
        delta.room |= RoomChange::title;
    }
    return delta;
}

} // namespace roomModel

} // namespace quillo::service

#include "RoomModel.h"

#include "MessageContent.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimeZone>

#include <cmath>

namespace quillo::service::roomModel {

namespace {

const QString kT = QStringLiteral("t");
const QString kSeq = QStringLiteral("seq");
const QString kBody = QStringLiteral("body");
const QString kDeleted = QStringLiteral("deleted");
const QString kUser = QStringLiteral("user");

void applySystem(RoomData &room, const QString &t, const QJsonObject &content)
{
    const QJsonValue user = content.value(kUser);
    if (t == QLatin1String("read")) {
        if (user.isString())
            advanceRead(room, user.toString(), integerOf(content.value(kSeq)));
    } else if (t == QLatin1String("member")) {
        if (!user.isString() || user.toString().isEmpty())
            return;
        const QString id = user.toString();
        if (!room.reads.contains(id))
            room.reads.insert(id, integerOf(content.value(kSeq)));
        room.people.insert(id, Person::fromCard(id, content));
    } else if (t == QLatin1String("left")) {
        if (user.isString())
            room.reads.remove(user.toString());
    } else if (t == QLatin1String("title")) {
        const QJsonValue title = content.value(QStringLiteral("title"));
        if (title.isString())
            room.title = title.toString();
    } else if (t == QLatin1String("owner")) {
        if (user.isString())
            room.owner = user.toString();
    }
}

} // namespace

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

void applyListEntry(RoomData &room, const QJsonObject &entry)
{
    room.title = entry.value(QStringLiteral("title")).toString();
    room.avatar = entry.value(QStringLiteral("avatar")).toString();
    const qint64 lastSeq = integerOf(entry.value(QStringLiteral("lastSeq")), -1);
    if (lastSeq >= room.lastSeq) {
        room.lastSeq = lastSeq;
        room.preview = entry.value(QStringLiteral("preview")).toString();
        room.lastTime = QDateTime::fromMSecsSinceEpoch(integerOf(entry.value(QStringLiteral("lastMs"))));
    }
}

void applyState(RoomData &room, const QJsonObject &state)
{
    room.reads.clear();
    for (const QJsonValue &member : state.value(QStringLiteral("members")).toArray()) {
        const QString id = member.toObject().value(QStringLiteral("userId")).toString();
        if (!id.isEmpty())
            room.reads.insert(id, integerOf(member.toObject().value(QStringLiteral("readSeq"))));
    }
    const QJsonObject users = state.value(QStringLiteral("users")).toObject();
    for (auto it = users.constBegin(); it != users.constEnd(); ++it)
        if (it.value().isObject())
            room.people.insert(it.key(), Person::fromCard(it.key(), it.value().toObject()));
    const qint64 lastSeq = integerOf(state.value(QStringLiteral("lastSeq")));
    if (lastSeq > room.lastSeq)
        room.lastSeq = lastSeq;
    room.owner = state.value(QStringLiteral("owner")).toString();
}

bool apply(RoomData &room, const WireMessage &message)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message.content.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject content = document.object();
    const QString t = content.value(kT).toString();

    if (content::isSystemType(t)) {
        applySystem(room, t, content);
        return false;
    }
    if (!content::isVisibleType(t) || message.messageId.isEmpty())
        return false;

    const qint64 seq = integerOf(content.value(kSeq));
    const bool deleted = content.value(kDeleted).toBool(false);
    const QString body = content.value(kBody).toString();
    QJsonObject extra = content;
    extra.remove(kT);
    extra.remove(kSeq);
    extra.remove(kBody);
    extra.remove(kDeleted);
    const QString preview = content::previewLine(t, body, extra, deleted);

    if (const auto at = room.messageAt.constFind(message.messageId); at != room.messageAt.cend()) {
        ChatMessage &known = room.messages[*at];
        known.t = t;
        known.body = body;
        known.extra = extra;
        known.deleted = deleted;
        if (known.seq == room.lastSeq)
            room.preview = preview;
        return false;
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
    if (seq >= room.lastSeq) {
        room.lastSeq = seq;
        room.preview = preview;
        room.lastTime = message.createTime.toLocalTime();
    }
    room.insertMessage(std::move(added));
    advanceRead(room, message.senderId, seq);
    return true;
}

void advanceRead(RoomData &room, const QString &userId, qint64 seq)
{
    if (seq <= 0 || userId.isEmpty())
        return;
    auto it = room.reads.find(userId);
    if (it == room.reads.end())
        room.reads.insert(userId, seq);
    else if (*it < seq)
        *it = seq;
}

} // namespace quillo::service::roomModel

/*
 * Builds JSON objects from chat records and writes text to the standard streams. The converters
 * only build and return an object; printLine then puts it on standard output, while printError
 * sends plain text to standard error, so a pipe reading the records never meets an error line.
 */
#include "JsonLines.h"

#include <QJsonDocument>

#include <cstdio>

namespace quillo::cli {

void printLine(const QJsonObject &object)
{
    // Compact output holds no raw line break, since JSON escapes those inside strings, so the
    // added '\n' is the record's only one.
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void printError(const QString &text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

QJsonObject personJson(const service::Person &person)
{
    return QJsonObject{{"userId", person.id},          {"kelId", person.username}, {"name", person.name},
                       {"avatar", person.avatar},      {"bubble", person.bubble},  {"status", person.status},
                       {"statusIcon", person.statusIcon}};
}

QJsonObject roomJson(const service::ChatRoom &room, const QString &me)
{
    // JSON numbers are stored as doubles here, exact for whole numbers up to 2^53.
    return QJsonObject{{"roomId", room.id()},           {"group", room.isGroup()},
                       {"title", room.title()},          {"lastSeq", double(room.lastSeq())},
                       {"unread", double(room.unreadFor(me))}, {"preview", room.preview()}};
}

QJsonObject messageJson(const service::ChatMessage &message)
{
    QJsonObject object{{"id", message.id},
                       {"seq", double(message.seq)},
                       {"senderId", message.senderId},
                       {"t", message.t},
                       {"body", message.body},
                       {"deleted", message.deleted},
                       {"time", message.time.toUTC().toString(Qt::ISODateWithMs)}};
    // Readers must treat "extra" as optional: an empty one leaves the key out.
    if (!message.extra.isEmpty())
        object.insert("extra", message.extra);
    return object;
}

} // namespace quillo::cli

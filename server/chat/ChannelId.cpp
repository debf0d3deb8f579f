/*
 * Converts between a channel's parts and its id text. The factories bring ids into one canonical
 * form, and parse accepts only that form, so a channel has a single id that can be compared and
 * stored as plain text.
 */
#include "chat/ChannelId.h"

#include "core/Ids.h"

#include <QStringList>

namespace quillo::server {

QString ChannelRef::id() const
{
    switch (mode) {
    case Room: return QStringLiteral("2...") + roomName;
    case Group: return QStringLiteral("3.") + groupId + QStringLiteral("..");
    case Direct: return QStringLiteral("4.") + userOne + QLatin1Char('.') + userTwo + QLatin1Char('.');
    }
    return {};
}

ChannelRef ChannelRef::room(const QString &name)
{
    ChannelRef c;
    c.mode = Room;
    c.roomName = name;
    return c;
}

ChannelRef ChannelRef::group(const QString &groupId)
{
    ChannelRef c;
    c.mode = Group;
    c.groupId = groupId.toLower();
    return c;
}

ChannelRef ChannelRef::direct(const QString &a, const QString &b)
{
    ChannelRef c;
    c.mode = Direct;
    // Sorting the lower-cased ids gives both users the same channel, whoever opens it.
    const QString x = a.toLower(), y = b.toLower();
    c.userOne = x < y ? x : y;
    c.userTwo = x < y ? y : x;
    return c;
}

bool ChannelRef::isValidRoomName(const QString &name)
{
    // The limit counts UTF-8 bytes: 32 letters of two bytes each fit, 33 do not. A dot would add a
    // fifth field to the id and make parse refuse it.
    if (name.isEmpty() || name.toUtf8().size() > 64 || name.contains(QLatin1Char('.')))
        return false;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

std::optional<ChannelRef> ChannelRef::parse(const QString &text)
{
    if (text.size() > 200)
        return std::nullopt;
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    const QString &mode = parts[0];
    if (mode == QLatin1String("2") && parts[1].isEmpty() && parts[2].isEmpty() && isValidRoomName(parts[3]))
        return room(parts[3]);
    if (mode == QLatin1String("3") && ids::isUuid(parts[1]) && parts[2].isEmpty() && parts[3].isEmpty()
        && parts[1] == parts[1].toLower())
        return group(parts[1]);
    // The strict order refuses swapped ids as well as a channel of a user with themselves.
    if (mode == QLatin1String("4") && ids::isUuid(parts[1]) && ids::isUuid(parts[2]) && parts[3].isEmpty()
        && parts[1] < parts[2] && parts[1] == parts[1].toLower() && parts[2] == parts[2].toLower())
        return direct(parts[1], parts[2]);
    return std::nullopt;
}

} // namespace quillo::server

#pragma once

#include <QString>

#include <optional>

namespace quillo::server {

// A channel id "<mode>.<subject>.<subcontext>.<label>": room "2...<name>",
// group "3.<group id>..", direct message "4.<lower user id>.<higher user id>.".
struct ChannelRef
{
    enum Mode { Room = 2, Group = 3, Direct = 4 };
    // The `type` of a channel join request.
    enum JoinType { JoinRoom = 1, JoinDirect = 2, JoinGroup = 3 };

    Mode mode = Room;
    QString roomName;
    QString groupId;
    QString userOne;
    QString userTwo;

    QString id() const;
    bool involves(const QString &userId) const { return userOne == userId || userTwo == userId; }
    QString otherUser(const QString &userId) const { return userOne == userId ? userTwo : userOne; }

    static ChannelRef room(const QString &name);
    static ChannelRef group(const QString &groupId);
    static ChannelRef direct(const QString &a, const QString &b);
    // Nothing for text that is not a well-formed channel id.
    static std::optional<ChannelRef> parse(const QString &text);
    // Room names are free text of this many bytes at most, without dots.
    static bool isValidRoomName(const QString &name);
};

} // namespace quillo::server

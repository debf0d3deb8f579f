/*
 * Keeps track of who is connected, which channels they joined and whom they follow, and passes
 * events to the right sockets. Each relation is held twice, in the hub's maps and in the
 * connection's own sets, and join(), leave(), follow() and unfollow() change both sides together.
 * Sending looks up a list of connections and gives it to fanOut(). The hub holds plain pointers
 * and deletes none, so remove() must run before a connection is destroyed.
 */
#include "realtime/Hub.h"

#include "realtime/Codec.h"
#include "realtime/Connection.h"

namespace quillo::server {

using nakama::realtime::Envelope;
using nakama::realtime::UserPresence;

void Hub::add(Connection *c)
{
    m_all.insert(c);
    m_byUser[c->userId()].append(c);
}

void Hub::remove(Connection *c)
{
    // A connection that was not added, or is already removed, changes nothing, so calling this
    // twice does no harm.
    if (!m_all.remove(c))
        return;
    // Followers hear that the user left while the connection still has its status and user id.
    setStatus(c, std::nullopt);
    // Does not call leave(), which would remove entries from the very hash this loop walks.
    for (auto it = c->channels.cbegin(); it != c->channels.cend(); ++it) {
        auto &members = m_channels[it.key()];
        members.removeAll(c);
        // Lists that become empty are dropped, or the map would grow with every channel ever used.
        if (members.isEmpty())
            m_channels.remove(it.key());
    }
    c->channels.clear();
    // values() makes a separate list, as unfollow() removes from c->following while going through
    // it.
    unfollow(c, c->following.values());
    auto &mine = m_byUser[c->userId()];
    mine.removeAll(c);
    if (mine.isEmpty())
        m_byUser.remove(c->userId());
}

bool Hub::isOnline(const QString &userId) const
{
    // Being connected is not enough: a user whose sockets have no status counts as offline.
    for (const Connection *c : m_byUser.value(userId))
        if (c->status)
            return true;
    return false;
}

UserPresence Hub::presence(const Connection *c)
{
    UserPresence p;
    p.set_user_id(c->userId().toStdString());
    p.set_session_id(c->sessionId().toStdString());
    p.set_username(c->username().toStdString());
    if (c->status)
        p.mutable_status()->set_value(c->status->toStdString());
    return p;
}

QList<UserPresence> Hub::presencesOf(const QString &userId) const
{
    QList<UserPresence> out;
    for (const Connection *c : m_byUser.value(userId))
        if (c->status)
            out.append(presence(c));
    return out;
}

void Hub::join(Connection *c, const QString &channelId, bool persistent)
{
    // Joining again only updates the persistent flag; a second entry would deliver each channel
    // message twice.
    if (!c->channels.contains(channelId))
        m_channels[channelId].append(c);
    c->channels.insert(channelId, persistent);
}

void Hub::leave(Connection *c, const QString &channelId)
{
    if (!c->channels.remove(channelId))
        return;
    auto &members = m_channels[channelId];
    members.removeAll(c);
    if (members.isEmpty())
        m_channels.remove(channelId);
}

bool Hub::userInChannel(const QString &userId, const QString &channelId) const
{
    // Looks at every socket in the channel, so a user counts as long as one of their connections
    // is still joined.
    for (const Connection *c : m_channels.value(channelId))
        if (c->userId() == userId)
            return true;
    return false;
}

// A change from "away" to "busy" sends one event with the old presence in leaves and the new one
// in joins. Coming online has only a join, going offline only a leave, and staying offline sends
// nothing.
void Hub::setStatus(Connection *c, const std::optional<QString> &status)
{
    if (!c->status && !status)
        return;
    Envelope e;
    auto *event = e.mutable_status_presence_event();
    // Must come before the assignment below, since presence() reads the status from the
    // connection.
    if (c->status)
        *event->add_leaves() = presence(c);
    c->status = status;
    if (c->status)
        *event->add_joins() = presence(c);
    notifyFollowers(c->userId(), e);
}

void Hub::follow(Connection *c, const QStringList &userIds)
{
    for (const QString &id : userIds) {
        // Skips ids already followed, which keeps each connection at most once in a follower list.
        if (c->following.contains(id))
            continue;
        c->following.insert(id);
        m_followers[id].append(c);
    }
}

void Hub::unfollow(Connection *c, const QStringList &userIds)
{
    for (const QString &id : userIds) {
        if (!c->following.remove(id))
            continue;
        auto &list = m_followers[id];
        list.removeAll(c);
        if (list.isEmpty())
            m_followers.remove(id);
    }
}

void Hub::fanOut(const QList<Connection *> &to, const Envelope &e) const
{
    // Encode once per format, not once per socket.
    QByteArray binary, json;
    for (Connection *c : to) {
        // Points at the buffer for this socket's format; an empty one means not encoded yet. Three
        // binary and two JSON sockets thus need two encodings, and an empty list needs none.
        QByteArray &frame = c->format() == codec::Format::Protobuf ? binary : json;
        if (frame.isEmpty())
            frame = codec::encode(e, c->format());
        c->sendFrame(frame);
    }
}

void Hub::notifyFollowers(const QString &userId, const Envelope &e) const
{
    // value() gives an empty list for a user without followers and, unlike operator[], adds no
    // entry to the map.
    fanOut(m_followers.value(userId), e);
}

void Hub::sendToUser(const QString &userId, const Envelope &e) const { fanOut(m_byUser.value(userId), e); }

void Hub::sendToChannel(const QString &channelId, const Envelope &e) const { fanOut(m_channels.value(channelId), e); }

} // namespace quillo::server

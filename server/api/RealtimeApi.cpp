/*
 * Runs the realtime sockets, from the upgrade check to the answer for each request. An accepted
 * socket is wrapped in a Connection and added to the hub; its envelopes then reach handle(), which
 * picks a method by message type. That method fills the answer or throws, and handle() turns a
 * throw into an error envelope with the same cid. Joining a channel comes before sending or
 * updating in it, as both look the channel up in the connection's own list. An RPC may finish
 * after handle() has returned and then sends its own answer.
 */
#include "api/RealtimeApi.h"

#include "api/Services.h"
#include "auth/Sessions.h"
#include "chat/Channels.h"
#include "chat/MessageHooks.h"
#include "core/Ids.h"
#include "realtime/Connection.h"
#include "realtime/Hub.h"
#include "rpc/RpcRegistry.h"
#include "social/Notifier.h"
#include "store/Users.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QWebSocket>

#include <exception>

Q_LOGGING_CATEGORY(lcRealtime, "quillo.server.realtime")

namespace quillo::server {
namespace {

using nakama::realtime::Envelope;
using nakama::realtime::Error;

QString qs(const std::string &s) { return QString::fromStdString(s); }

[[noreturn]] void badInput(const QString &message) { fail(grpc::InvalidArgument, message); }

// Throws on a malformed id, so callers can use the result without a check.
ChannelRef parsedChannel(const std::string &id)
{
    const auto channel = ChannelRef::parse(qs(id));
    if (!channel)
        badInput(QStringLiteral("Invalid channel ID."));
    return *channel;
}

// Splits milliseconds as Timestamp wants them: 1500 becomes 1 second and 500000000 nanoseconds.
// `ms` must not be negative, since nanos may not be.
void setTime(google::protobuf::Timestamp *t, qint64 ms)
{
    t->set_seconds(ms / 1000);
    t->set_nanos(int(ms % 1000) * 1000000);
}

// Shared by send and update. Code and persistent are wrapper messages, so setting them marks them
// present even when they are 0 or false.
void fillAck(nakama::realtime::ChannelMessageAck *ack, const StoredMessage &m)
{
    ack->set_channel_id(m.channel.id().toStdString());
    ack->set_message_id(m.id.toStdString());
    ack->mutable_code()->set_value(m.code);
    ack->set_username(m.username.toStdString());
    setTime(ack->mutable_create_time(), m.createTime);
    setTime(ack->mutable_update_time(), m.updateTime);
    ack->mutable_persistent()->set_value(m.persistent);
    ack->set_room_name(m.channel.roomName.toStdString());
    ack->set_group_id(m.channel.groupId.toStdString());
    ack->set_user_id_one(m.channel.userOne.toStdString());
    ack->set_user_id_two(m.channel.userTwo.toStdString());
}

// Persistence is passed in because it belongs to one connection in one channel, not to the user.
nakama::realtime::UserPresence channelPresence(const Connection *c, bool persistence)
{
    nakama::realtime::UserPresence p;
    p.set_user_id(c->userId().toStdString());
    p.set_session_id(c->sessionId().toStdString());
    p.set_username(c->username().toStdString());
    p.set_persistence(persistence);
    return p;
}

// One bad id refuses the whole list. Lower-casing gives both spellings of a UUID the same string,
// so that later comparisons match; duplicates stay in.
QStringList checkedUserIds(const google::protobuf::RepeatedPtrField<std::string> &ids)
{
    QStringList out;
    for (const std::string &raw : ids) {
        const QString id = qs(raw);
        if (!ids::isUuid(id))
            badInput(QStringLiteral("Invalid user identifier."));
        out << id.toLower();
    }
    return out;
}

} // namespace

RealtimeApi::RealtimeApi(Services &services, int maxPerUser, qint64 maxQueueBytes, const SendLimits &sendLimits,
                         QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_maxPerUser(maxPerUser)
    , m_maxQueueBytes(maxQueueBytes)
    , m_sendLimiter(sendLimits)
{
}

std::optional<ApiError> RealtimeApi::checkUpgrade(const QUrlQuery &query)
{
    const QString format = query.queryItemValue(QStringLiteral("format"));
    // An absent format is allowed and later treated as JSON.
    if (!format.isEmpty() && format != QLatin1String("protobuf") && format != QLatin1String("json"))
        return ApiError{grpc::InvalidArgument, QStringLiteral("Invalid format.")};
    // Full decoding undoes percent escapes, which would otherwise make a good token fail to
    // verify.
    const QString token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    if (token.isEmpty())
        return ApiError{grpc::Unauthenticated, QStringLiteral("Auth token required")};
    try {
        // Checked again when the socket is taken over, so sockets opened at once cannot pass it.
        if (m_services.hub.connectionsOf(m_services.sessions.verify(token).userId).size() >= m_maxPerUser)
            return ApiError{grpc::ResourceExhausted, QStringLiteral("Too many realtime sockets for this account.")};
    } catch (const ApiError &e) {
        return e;
    }
    return std::nullopt;
}

// Takes charge of the socket: it is either handed to a Connection or closed and scheduled for
// deletion.
void RealtimeApi::accept(QWebSocket *socket)
{
    const QUrlQuery query(socket->requestUrl());
    Caller caller;
    try {
        // Thrown so that a refused check and a failed verify end in the same handler.
        if (const auto problem = checkUpgrade(query))
            throw *problem;
        caller = m_services.sessions.verify(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded));
    } catch (const ApiError &e) {
        qCInfo(lcRealtime).noquote() << "socket refused:" << e.message;
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, e.message);
        socket->deleteLater();
        return;
    } catch (const std::exception &) {
        socket->close(QWebSocketProtocol::CloseCodeAbnormalDisconnection);
        socket->deleteLater();
        return;
    }
    // Both limits are needed, because one message can be spread over several frames.
    socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    const auto format = query.queryItemValue(QStringLiteral("format")) == QLatin1String("protobuf")
                            ? codec::Format::Protobuf
                            : codec::Format::Json;
    auto *c = new Connection(socket, format, caller.userId, caller.username, m_maxQueueBytes, this);
    // The connection enters the hub before its signals are wired and its status is set, so the hub
    // knows it by the time a request arrives.
    m_services.hub.add(c);
    qCInfo(lcRealtime).noquote() << "socket open user" << c->userId() << "session" << c->sessionId();
    connect(c, &Connection::envelopeReceived, this, [this, c](const Envelope &e) { handle(c, e); });
    // Leaves the hub first, so that the hub keeps no pointer to a dead connection. Deletion is
    // deferred because this runs inside the connection's own signal.
    connect(c, &Connection::closed, this, [this, c] {
        qCInfo(lcRealtime).noquote() << "socket closed session" << c->sessionId();
        m_services.hub.remove(c);
        c->deleteLater();
    });
    // The client can ask to appear at once, with an empty status text. Otherwise no status is set
    // until it sends a status update.
    const QString status = query.queryItemValue(QStringLiteral("status")).toLower();
    if (status == QLatin1String("true") || status == QLatin1String("1"))
        m_services.hub.setStatus(c, QString());
}

// Methods without an `out` parameter still get an answer: an empty envelope that carries the cid.
void RealtimeApi::handle(Connection *c, const Envelope &in)
{
    Envelope out;
    out.set_cid(in.cid());
    try {
        switch (in.message_case()) {
        case Envelope::kChannelJoin: join(c, in, out); break;
        case Envelope::kChannelLeave: leave(c, in); break;
        case Envelope::kChannelMessageSend: send(c, in, out); break;
        case Envelope::kChannelMessageUpdate: update(c, in, out); break;
        case Envelope::kStatusUpdate: statusUpdate(c, in); break;
        case Envelope::kStatusFollow: follow(c, in, out); break;
        case Envelope::kStatusUnfollow: unfollow(c, in); break;
        case Envelope::kRpc:
            // False means the answer comes later, so sending now would give the same cid two
            // answers.
            if (!rpc(c, in, out))
                return;
            break;
        // Touching the field is enough to select it in the envelope.
        case Envelope::kPing: out.mutable_pong(); break;
        case Envelope::kPong: return;
        default:
            c->sendError(in.cid(), Error::UNRECOGNIZED_PAYLOAD, QStringLiteral("Unrecognized message."));
            return;
        }
    } catch (const ApiError &e) {
        // The method may have filled part of the answer before it threw. Clear() also drops the
        // cid, which is why it is set again.
        out.Clear();
        out.set_cid(in.cid());
        out.mutable_error()->set_code(e.code == grpc::Internal ? Error::RUNTIME_EXCEPTION : Error::BAD_INPUT);
        out.mutable_error()->set_message(e.message.toStdString());
    } catch (const std::exception &e) {
        // The details go to the log only; the client gets a fixed text.
        qCCritical(lcRealtime).noquote() << "unexpected failure:" << e.what();
        out.Clear();
        out.set_cid(in.cid());
        out.mutable_error()->set_code(Error::RUNTIME_EXCEPTION);
        out.mutable_error()->set_message("Internal server error.");
    }
    // Requests without a cid expect no answer.
    if (!in.cid().empty() || out.has_error())
        c->send(out);
}

void RealtimeApi::join(Connection *c, const Envelope &in, Envelope &out)
{
    const auto &req = in.channel_join();
    const ChannelRef channel = m_services.channels.resolveJoin(c->userId(), qs(req.target()), req.type());
    // Runs before the hub is changed, so a hook that throws keeps the user out of the channel.
    if (m_services.hooks.beforeJoin)
        m_services.hooks.beforeJoin(c->userId(), channel);
    // Absent means persistent; only an explicit false turns it off.
    const bool persistent = req.has_persistence() ? req.persistence().value() : true;
    const QString id = channel.id();
    // Read before the join, so it describes the channel as this user found it.
    const bool otherWasThere = channel.mode == ChannelRef::Direct
                               && m_services.hub.userInChannel(channel.otherUser(c->userId()), id);
    m_services.hub.join(c, id, persistent);

    auto *answer = out.mutable_channel();
    answer->set_id(id.toStdString());
    // Compares connections, not users, so the caller's other sockets are listed too. Each presence
    // carries the persistence that member joined with.
    for (const Connection *other : m_services.hub.channelMembers(id))
        if (other != c)
            *answer->add_presences() = channelPresence(other, other->channels.value(id));
    *answer->mutable_self() = channelPresence(c, persistent);
    answer->set_room_name(channel.roomName.toStdString());
    answer->set_group_id(channel.groupId.toStdString());
    answer->set_user_id_one(channel.userOne.toStdString());
    answer->set_user_id_two(channel.userTwo.toStdString());

    // Tells the other side only if they had no socket in the channel. When A joins first, B is
    // notified; when B then joins while A is still there, A is not.
    if (channel.mode == ChannelRef::Direct && !otherWasThere) {
        const QString content = QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("username"), c->username()}}).toJson(QJsonDocument::Compact));
        m_services.notifier.notify(channel.otherUser(c->userId()), notification::DirectMessageRequest,
                                   QStringLiteral("%1 wants to chat").arg(c->username()), content, c->userId());
    }
}

void RealtimeApi::leave(Connection *c, const Envelope &in)
{
    // Parsing the id and building it again gives the hub the same form that join used.
    m_services.hub.leave(c, parsedChannel(in.channel_leave().channel_id()).id());
}

void RealtimeApi::send(Connection *c, const Envelope &in, Envelope &out)
{
    const auto &req = in.channel_message_send();
    const ChannelRef channel = parsedChannel(req.channel_id());
    // One lookup proves membership and yields the persistence chosen at join time, which is then
    // passed on with the message.
    const auto joined = c->channels.constFind(channel.id());
    if (joined == c->channels.cend())
        badInput(QStringLiteral("Must join channel before sending messages."));
    // Comes after the membership check, so a send to a channel not joined takes nothing from the
    // limit.
    limitSend(c, req.content().size());
    const StoredMessage m = m_services.channels.send(c->userId(), c->username(), channel, qs(req.content()), *joined);
    fillAck(out.mutable_channel_message_ack(), m);
}

void RealtimeApi::update(Connection *c, const Envelope &in, Envelope &out)
{
    const auto &req = in.channel_message_update();
    const ChannelRef channel = parsedChannel(req.channel_id());
    if (!c->channels.contains(channel.id()))
        badInput(QStringLiteral("Must join channel before updating messages."));
    limitSend(c, req.content().size());
    const StoredMessage m =
        m_services.channels.update(c->userId(), channel, qs(req.message_id()), qs(req.content()));
    fillAck(out.mutable_channel_message_ack(), m);
}

// Keyed by user id and address, not by socket, so opening another socket brings no fresh allowance
// by itself. handle() reports the refusal as BAD_INPUT with this text.
void RealtimeApi::limitSend(const Connection *c, size_t contentBytes)
{
    // Before the content is read, so that a flood costs no more than this check.
    if (!m_sendLimiter.take(c->userId(), c->address(), qint64(contentBytes)))
        fail(grpc::ResourceExhausted, QStringLiteral("TOO_FAST"));
}

void RealtimeApi::statusUpdate(Connection *c, const Envelope &in)
{
    const auto &req = in.status_update();
    // No status at all clears it, while a status that is present but empty is set as an empty
    // text.
    if (!req.has_status()) {
        m_services.hub.setStatus(c, std::nullopt);
        return;
    }
    // Counts UTF-8 bytes, not characters: 1024 two-byte letters just fit.
    if (req.status().value().size() > 2048)
        badInput(QStringLiteral("Status is too long."));
    m_services.hub.setStatus(c, qs(req.status().value()));
}

void RealtimeApi::follow(Connection *c, const Envelope &in, Envelope &out)
{
    const auto &req = in.status_follow();
    // Ids and names share one limit: 600 and 400 pass, 600 and 401 do not.
    if (req.user_ids_size() + req.usernames_size() > 1000)
        badInput(QStringLiteral("Too many users to follow."));
    QStringList ids = checkedUserIds(req.user_ids());
    QStringList names;
    for (const std::string &n : req.usernames())
        names << qs(n);
    QStringList targets;
    // Only users that find() returns become targets, so unknown ids and names are not reported as
    // errors. The caller is left out.
    for (const UserRecord &u : m_services.users.find(ids, names))
        if (u.id != c->userId())
            targets << u.id;
    m_services.hub.follow(c, targets);
    auto *status = out.mutable_status();
    // The answer lists who is present now; a target without presences adds nothing.
    for (const QString &id : targets)
        for (const auto &p : m_services.hub.presencesOf(id))
            *status->add_presences() = p;
}

void RealtimeApi::unfollow(Connection *c, const Envelope &in)
{
    m_services.hub.unfollow(c, checkedUserIds(in.status_unfollow().user_ids()));
}

bool RealtimeApi::rpc(Connection *c, const Envelope &in, Envelope &out)
{
    // Lower-cased, so a function can be called in any letter case. The answer carries the
    // lower-case id.
    const QString id = qs(in.rpc().id()).toLower();
    // The connection owns its socket.
    const auto *socket = c->findChild<QWebSocket *>();
    const QString source = socket ? socket->peerAddress().toString() : QString();
    const RpcResult result = m_services.rpc.call(id, {c->userId(), c->username(), qs(in.rpc().payload()), {}, source});
    if (!result.isLater()) {
        putRpcAnswer(id, result, out);
        return true;
    }
    // The connection may be gone by the time the answer comes; QPointer is then null and the
    // answer is dropped. The cid is copied because `in` does not outlive this call.
    result.answer().then(this, [this, c = QPointer<Connection>(c), id, cid = in.cid()](const RpcResult &answer) {
        if (!c)
            return;
        Envelope later;
        later.set_cid(cid);
        putRpcAnswer(id, answer, later);
        // Same rule as in handle(): without a cid only errors are sent.
        if (!cid.empty() || later.has_error())
            c->send(later);
    });
    return false;
}

// Used for immediate and late answers alike. On failure the registry tells a function that failed
// from one that does not exist.
void RealtimeApi::putRpcAnswer(const QString &id, const RpcResult &result, Envelope &out) const
{
    if (!result.isOk()) {
        out.mutable_error()->set_code(m_services.rpc.contains(id) ? Error::RUNTIME_FUNCTION_EXCEPTION
                                                                  : Error::RUNTIME_FUNCTION_NOT_FOUND);
        out.mutable_error()->set_message(result.error().message.toStdString());
        return;
    }
    out.mutable_rpc()->set_id(id.toStdString());
    out.mutable_rpc()->set_payload(result.payload().toStdString());
}

} // namespace quillo::server

/*
 * Plays several chat members against one running server. start() has to succeed first, because it
 * creates the REST client behind functions(). member() then signs up accounts whose tokens
 * authorise the REST calls and open the sockets, and joining a room yields the channel id that
 * sending and deleting need. Setup steps that fail throw, while the socket helpers report a
 * missing answer through an empty result.
 */
#include "ChatFixture.h"

#include <QJsonDocument>
#include <QUuid>

#include <stdexcept>

namespace quillo::test {

using nakama::realtime::Envelope;

// Until this has returned true, functions() must not be used: it dereferences a pointer that is
// set only here.
bool ChatFixture::start()
{
    if (server.start()) {
        m_functions = std::make_unique<FunctionsClient>(server);
        return true;
    }
    failure = server.output();
    return false;
}

// The counter keeps the members of one fixture apart, and ten hex digits of a new UUID keep
// separate fixtures apart. The first name is "m1_" plus those digits, thirteen characters in all.
ChatFixture::Member ChatFixture::member()
{
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(10);
    ++m_members;
    return functions().signUp(QStringLiteral("m%1_%2").arg(m_members).arg(tag), QStringLiteral("m%1.%2@quillo-mail.kr").arg(m_members).arg(tag));
}

// Nakama turns two opposite friend requests into a friendship: a asks for b, and b asking for a
// accepts it. The second answer therefore decides whether it worked.
void ChatFixture::befriend(const Member &a, const Member &b)
{
    functions().rest().call("POST", QStringLiteral("/v2/friend?ids=") + b.userId, {}, a.token);
    const RestAnswer accepted = functions().rest().call("POST", QStringLiteral("/v2/friend?ids=") + a.userId, {}, b.token);
    if (accepted.status != 200)
        throw std::runtime_error("befriending failed");
}

QJsonObject ChatFixture::call(const Member &m, const QString &id, const QJsonObject &payload)
{
    return FunctionsClient::ok(functions().rpc(m.token, id, payload));
}

QString ChatFixture::refusal(const Member &m, const QString &id, const QJsonObject &payload)
{
    return FunctionsClient::codeOf(functions().rpc(m.token, id, payload));
}

// The caller owns the socket, and gets it already open.
std::unique_ptr<RtClient> ChatFixture::socket(const Member &m)
{
    auto s = std::make_unique<RtClient>(server.realtimeUrl(), m.token);
    if (!s->open())
        throw std::runtime_error("socket did not open");
    return s;
}

namespace {

// The type is Nakama's channel kind, 2 for direct and 3 for group. An empty result covers both no
// answer and an answer without a channel, such as an error.
std::optional<std::string> join(RtClient &s, const QString &target, int type)
{
    Envelope e;
    e.mutable_channel_join()->set_target(target.toStdString());
    e.mutable_channel_join()->set_type(type);
    // Asks the server to store the messages, which history() relies on to find them.
    e.mutable_channel_join()->mutable_persistence()->set_value(true);
    const auto answer = s.request(e);
    if (!answer || !answer->has_channel())
        return std::nullopt;
    return answer->channel().id();
}

} // namespace

std::optional<std::string> ChatFixture::joinDirect(RtClient &s, const QString &otherUserId)
{
    return join(s, otherUserId, 2);
}

std::optional<std::string> ChatFixture::joinGroup(RtClient &s, const QString &roomId)
{
    // Takes the second dot-separated field, the group id: "3.g1.." gives "g1".
    return join(s, roomId.section(QLatin1Char('.'), 1, 1), 3);
}

Envelope ChatFixture::sendEnvelope(const std::string &channel, const QJsonObject &content)
{
    Envelope e;
    e.mutable_channel_message_send()->set_channel_id(channel);
    // The content field is a string holding JSON text; contentOf() is the way back.
    e.mutable_channel_message_send()->set_content(QJsonDocument(content).toJson(QJsonDocument::Compact).toStdString());
    return e;
}

std::optional<Envelope> ChatFixture::send(RtClient &s, const std::string &channel, const QJsonObject &content)
{
    return s.request(sendEnvelope(channel, content));
}

std::string ChatFixture::storedId(const std::optional<Envelope> &answer)
{
    if (!answer)
        return {};
    if (answer->has_channel_message_ack())
        return answer->channel_message_ack().message_id();
    // Reading the error of an answer that has none is harmless in protobuf: it gives an empty
    // message, which splits into one part and fails the size test. A refusal
    // "ALREADY_SENT:abc:170" splits into three, and "abc" is returned.
    const QStringList refusal = QString::fromStdString(answer->error().message()).split(QLatin1Char(':'));
    if (answer->has_error() && refusal.size() == 3 && refusal.constFirst() == QLatin1String("ALREADY_SENT"))
        return refusal.at(1).toStdString();
    return {};
}

// Deletion travels as an update of the message whose new content has type "delete".
std::optional<Envelope> ChatFixture::deleteMessage(RtClient &s, const std::string &channel, const std::string &messageId)
{
    Envelope e;
    e.mutable_channel_message_update()->set_channel_id(channel);
    e.mutable_channel_message_update()->set_message_id(messageId);
    e.mutable_channel_message_update()->set_content("{\"t\":\"delete\"}");
    return s.request(e);
}

// Text that is not a JSON object gives an empty object, whose type reads as "".
QJsonObject ChatFixture::contentOf(const std::string &text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

std::optional<QJsonObject> ChatFixture::waitContent(RtClient &s, const QString &t,
                                                    const std::function<bool(const QJsonObject &)> &match, int timeoutMs)
{
    const auto e = s.waitFor(
        [&](const Envelope &x) {
            if (!x.has_channel_message())
                return false;
            const QJsonObject c = contentOf(x.channel_message().content());
            // `match` runs only on content of the right type, so it may rely on that type's
            // fields.
            return c.value(QStringLiteral("t")).toString() == t && (!match || match(c));
        },
        timeoutMs);
    if (!e)
        return std::nullopt;
    return contentOf(e->channel_message().content());
}

bool ChatFixture::waitNotification(RtClient &s, int code, int timeoutMs)
{
    return s
        .waitFor(
            [code](const Envelope &x) {
                if (!x.has_notifications())
                    return false;
                // One envelope can carry several notifications, so all are searched for the code.
                for (const auto &n : x.notifications().notifications())
                    if (n.code() == code)
                        return true;
                return false;
            },
            timeoutMs)
        .has_value();
}

// Reads at most 100 messages. A refused request gives an empty array just like an empty room; only
// `status` tells them apart.
QJsonArray ChatFixture::history(const Member &m, const QString &roomId, int *status)
{
    const RestAnswer a = functions().rest().call("GET", QStringLiteral("/v2/channel/%1?limit=100&forward=false").arg(roomId), {}, m.token);
    if (status)
        *status = a.status;
    return a.body.value(QStringLiteral("messages")).toArray();
}

QJsonObject ChatFixture::listed(const Member &m, const QString &roomId, qint64 since)
{
    // A refused list call throws, so an empty result means the room was not in the list.
    const QJsonObject list = call(m, QStringLiteral("chat_list"), {{QStringLiteral("since"), since}});
    for (const QJsonValue room : list.value(QStringLiteral("rooms")).toArray())
        if (room.toObject().value(QStringLiteral("roomId")).toString() == roomId)
            return room.toObject();
    return {};
}

} // namespace quillo::test

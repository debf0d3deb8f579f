#pragma once

#include "FunctionsClient.h"
#include "ServerProcess.h"
#include "WireClient.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>
#include <optional>

namespace quillo::test {

// A server under test with signed-up members who befriend each other, call the room and media
// functions over REST and talk over realtime sockets, the way the client does.
class ChatFixture
{
public:
    using Member = FunctionsClient::Member;

    explicit ChatFixture(const QStringList &serverArgs = {}) : server(serverArgs) {}

    // Starts the server; false with its output in `failure`.
    bool start();
    QByteArray failure;

    Member member();
    void befriend(const Member &a, const Member &b);

    // The payload of a successful call; throws otherwise.
    QJsonObject call(const Member &m, const QString &id, const QJsonObject &payload);
    // The refusal code of a call, "" on success.
    QString refusal(const Member &m, const QString &id, const QJsonObject &payload);

    std::unique_ptr<RtClient> socket(const Member &m);
    // Joins a one-to-one room (with the other user's id) or a group room (its room id): the channel id.
    static std::optional<std::string> joinDirect(RtClient &s, const QString &otherUserId);
    static std::optional<std::string> joinGroup(RtClient &s, const QString &roomId);
    static std::optional<nakama::realtime::Envelope> send(RtClient &s, const std::string &channel, const QJsonObject &content);
    static nakama::realtime::Envelope sendEnvelope(const std::string &channel, const QJsonObject &content);
    // The id of the stored message a send was answered with: its acknowledgement's, or on Nakama,
    // whose hooks cannot answer a resend with the stored message, the one named by the refusal
    // "ALREADY_SENT:<message id>:<time>". Empty for any other answer.
    static std::string storedId(const std::optional<nakama::realtime::Envelope> &answer);
    static std::optional<nakama::realtime::Envelope> deleteMessage(RtClient &s, const std::string &channel,
                                                                   const std::string &messageId);
    // The next pushed message whose content has type `t` (and satisfies `match`).
    static std::optional<QJsonObject> waitContent(RtClient &s, const QString &t,
                                                  const std::function<bool(const QJsonObject &)> &match = {},
                                                  int timeoutMs = 5000);
    static bool waitNotification(RtClient &s, int code, int timeoutMs = 5000);
    static QJsonObject contentOf(const std::string &text);

    // The newest messages of a room as the member may read them (REST history), newest first;
    // the HTTP status in `status` when given.
    QJsonArray history(const Member &m, const QString &roomId, int *status = nullptr);
    // The entry of `roomId` in the member's room list since `since` (empty when not listed).
    QJsonObject listed(const Member &m, const QString &roomId, qint64 since = 0);

    ServerProcess server;
    // Made once the server listens (its port is known then).
    FunctionsClient &functions() { return *m_functions; }

private:
    std::unique_ptr<FunctionsClient> m_functions;
    int m_members = 0;
};

} // namespace quillo::test

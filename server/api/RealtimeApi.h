#pragma once

#include "http/UpgradeTarget.h"
#include "nakama/realtime.pb.h"
#include "realtime/SendLimiter.h"

#include <QObject>
#include <QUrlQuery>

#include <optional>

class QWebSocket;

namespace quillo::server {

class Connection;
class RpcResult;
struct Services;

// The realtime socket's requests: channels, messages, presence and RPC, answered by `cid`.
class RealtimeApi : public QObject, public UpgradeTarget
{
    Q_OBJECT
public:
    // `maxPerUser` sockets of one account at once; `maxQueueBytes` waiting to be sent to one;
    // messages sent and updated within `sendLimits`.
    RealtimeApi(Services &services, int maxPerUser, qint64 maxQueueBytes, const SendLimits &sendLimits,
                QObject *parent = nullptr);

    // Refuses an upgrade for its token, its format, or an account with all its sockets open.
    std::optional<ApiError> checkUpgrade(const QUrlQuery &query) override;
    // A socket whose token no longer holds is closed at once.
    void accept(QWebSocket *socket) override;

    static constexpr int kMaxMessageBytes = 128 * 1024;

private:
    void handle(Connection *c, const nakama::realtime::Envelope &in);
    void join(Connection *c, const nakama::realtime::Envelope &in, nakama::realtime::Envelope &out);
    void leave(Connection *c, const nakama::realtime::Envelope &in);
    void send(Connection *c, const nakama::realtime::Envelope &in, nakama::realtime::Envelope &out);
    void update(Connection *c, const nakama::realtime::Envelope &in, nakama::realtime::Envelope &out);
    void statusUpdate(Connection *c, const nakama::realtime::Envelope &in);
    void follow(Connection *c, const nakama::realtime::Envelope &in, nakama::realtime::Envelope &out);
    void unfollow(Connection *c, const nakama::realtime::Envelope &in);
    // False when the function answers later: the answer is then sent on its own.
    // TOO_FAST once the sender has used up their burst.
    void limitSend(const Connection *c, size_t contentBytes);
    bool rpc(Connection *c, const nakama::realtime::Envelope &in, nakama::realtime::Envelope &out);
    void putRpcAnswer(const QString &id, const RpcResult &result, nakama::realtime::Envelope &out) const;

    Services &m_services;
    int m_maxPerUser;
    qint64 m_maxQueueBytes;
    SendLimiter m_sendLimiter;
};

} // namespace quillo::server

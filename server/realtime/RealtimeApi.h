#pragma once

#include "core/ApiError.h"
#include "nakama/realtime.pb.h"

#include <QObject>
#include <QUrlQuery>

#include <optional>

class QWebSocket;

namespace quillo::server {

class Connection;
class RpcResult;
struct Services;

// The realtime socket's requests: channels, messages, presence and RPC, answered by `cid`.
class RealtimeApi : public QObject
{
    Q_OBJECT
public:
    explicit RealtimeApi(Services &services, QObject *parent = nullptr);

    // Why an upgrade with this query must be refused (token, format), or nothing when it may go on.
    std::optional<ApiError> checkUpgrade(const QUrlQuery &query);
    // Takes over an upgraded socket; one whose token no longer holds is closed at once.
    void accept(QWebSocket *socket);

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
    bool rpc(Connection *c, const nakama::realtime::Envelope &in, nakama::realtime::Envelope &out);
    void putRpcAnswer(const QString &id, const RpcResult &result, nakama::realtime::Envelope &out) const;

    Services &m_services;
};

} // namespace quillo::server

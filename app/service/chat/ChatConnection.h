#pragma once

#include "ChatSettings.h"
#include "Latch.h"
#include "RealtimeSocket.h"
#include "WireTypes.h"
#include "service/NakamaClient.h"
#include "service/Session.h"

#include "nakama/realtime.pb.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <exception>

#include <functional>
#include <memory>
#include <optional>

namespace quillo::service {

class SingleFlightRefresh;


// The session kept fresh, the three request channels (REST, RPC, realtime) and the realtime
// connection with its supervision: the periodic check, loss detection and the reconnect loop.
class ChatConnection : public QObject {
    Q_OBJECT

public:
    using RestAction = std::function<QCoro::Task<QJsonObject>(NakamaClient &api, const Session &session)>;

    explicit ChatConnection(const ChatSettings &settings, QObject *parent = nullptr);
    ~ChatConnection() override;

    // Stores the session and makes this sign-in's REST clients.
    void begin(Session session);
    const Session &session() const { return _session; }
    const QString &userId() const { return _session.userId; }
    void replaceSession(Session session);
    std::function<void(const Session &)> onSession;
    // Awaited at the end of every successful connect (friends followed, rooms synced).
    std::function<QCoro::Task<>()> afterConnect;
    // Run after a periodic check found the connection up.
    std::function<void()> afterCheck;

    bool connected() const { return _connected; }
    bool closed() const { return _closed; }
    // Account deletion sets it before its request so that the server's close starts nothing.
    void setClosed(bool closed);
    // Room ids joined on the current socket.
    QSet<QString> joined;

    QCoro::Task<Session> fresh();
    QCoro::Task<QJsonObject> rest(QString where, RestAction action);
    QCoro::Task<QJsonObject> rpc(QString id, QJsonObject payload);
    // One realtime request on the current socket with the realtime time-out.
    QCoro::Task<nakama::realtime::Envelope> rt(nakama::realtime::Envelope request);
    // The same without waiting; failures are ignored.
    void rtDetached(nakama::realtime::Envelope request);

    QCoro::Task<> connectNow();
    // Starts the reconnection loop when it is not running (a start without the service).
    void reconnectLater();
    QCoro::Task<> check();
    QCoro::Task<> waitConnected();
    QCoro::Task<> close();

    RealtimeSocket *socket() const { return _socket; }
    int restTimeoutMs() const { return _settings.restTimeoutMs; }
    const QString &baseUrl() const { return _settings.baseUrl; }
    bool reconnecting() const { return _loopRunning; }

signals:
    void connection(bool up);
    void channelMessage(const quillo::service::WireMessage &message);
    void notification(const quillo::service::WireNotification &notification);
    void presence(const QList<quillo::service::WirePresence> &joins,
                  const QList<quillo::service::WirePresence> &leaves);
    // The service refused to refresh the session; sent once.
    void sessionExpired();

private:
    QCoro::Task<Session> _refresh();
    // The service refused `stale`'s token before its time (revoked, or ended by a password
    // change elsewhere): one shared refresh decides whether the sign-in goes on.
    QCoro::Task<Session> _renew(Session stale);
    // After a failed connect while the service is healthy: asks whether the session still holds,
    // which ends it (sessionExpired) when the service no longer takes it.
    QCoro::Task<> _checkSession();
    QCoro::Task<> _statusUpdate(RealtimeSocket *socket);
    void _setConnected(bool value);
    void _lost(RealtimeSocket *socket);
    QCoro::Task<> _reconnectLoop();

    ChatSettings _settings;
    Session _session;
    std::unique_ptr<NakamaClient> _api;
    std::unique_ptr<NakamaClient> _refreshApi;
    std::unique_ptr<SingleFlightRefresh> _refreshing;
    QPointer<RealtimeSocket> _socket;
    bool _connected = false;
    bool _closed = false;
    QTimer _check;
    bool _loopRunning = false;
    std::optional<Latch> _wake; // present only while the loop waits
    std::exception_ptr _expired; // the refused refresh, once it happened
};

} // namespace quillo::service

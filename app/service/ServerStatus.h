#pragma once

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <optional>

namespace quillo::service {

// In this order: screens compare states by position.
enum class ServerState { ok, down, unreachable };

// "정상", "멈춤", "연결 안 됨"
QString stateLabel(ServerState state);

// Whose fault an unusable service is, as far as this computer can tell.
enum class OutageCause { service, network, unknown };

struct ProbeResult {
    ServerState state = ServerState::ok;
    QString text; // "", "(HTTP 200, 12ms)", "(HTTP 503)" or "(connection refused: …)"
    OutageCause cause = OutageCause::service;
};

// The cause of an unanswered health check of `host`: a service on this computer, or a host that
// refused the connection, is the service's; a name that did not resolve, or a system that reports
// no network, is the network's. `online` is the system's own verdict where it gives one.
OutageCause outageCause(const QString &host, std::optional<bool> online, const std::exception &failure);

// The process-wide verdict on whether the service can be used, formed from health probes and from
// the outcome of real requests. While it is not ok it re-probes by itself until it heals.
class ServerStatus : public QObject {
    Q_OBJECT

public:
    static constexpr int cacheMs = 3000;
    static constexpr int probeTimeoutMs = 4000;
    static constexpr int retryMs = 5000;

    static ServerStatus &instance();
    // Replaces the process-wide object with a fresh one (tests).
    static void reset();

    const QString &baseUrl() const { return _baseUrl; }
    void setBaseUrl(const QString &url);
    ServerState state() const { return _state; }
    // Meaningful while the state is not ok.
    OutageCause cause() const { return _cause; }
    bool socketDown() const { return _socketDown; }
    bool retrying() const { return _retry.isActive(); }

    // Never fails: every transport failure becomes an unreachable result.
    QCoro::Task<ProbeResult> probe(bool force = false, std::optional<QString> url = std::nullopt);
    void reachable(const QString &url);
    void setSocketDown(bool down);

signals:
    // One per actual change of the state or the socket-down flag.
    void changes();

private:
    ServerStatus();
    void _setServer(ServerState state, const QString &text, OutageCause cause = OutageCause::service);

    QNetworkAccessManager _network;
    QString _baseUrl;
    ServerState _state = ServerState::ok;
    OutageCause _cause = OutageCause::service;
    bool _socketDown = false;
    QTimer _retry;
    qint64 _lastOwnProbeMs = QDateTime(QDate(2000, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
    std::optional<ProbeResult> _lastOwnResult;
};

} // namespace quillo::service

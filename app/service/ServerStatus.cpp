/*
 * Judges whether the service can be used by requesting its health check, and tells listeners when
 * that verdict changes. A probe sorts the outcome into ok, down or unreachable, with a cause for
 * the last. Only probes of the current base URL reach _setServer, which stores the state, logs it,
 * emits changes() and runs the retry timer while the state is not ok. Successful real requests can
 * restore the ok state through reachable(), and the socket flag is kept apart from the server
 * state.
 */
#include "ServerStatus.h"

#include "Http.h"
#include "diagnostics/Async.h"
#include "diagnostics/Diagnostics.h"
#include "diagnostics/Failures.h"

#include <QHostAddress>
#include <QNetworkInformation>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace quillo::service {

namespace {

std::unique_ptr<ServerStatus> &slot()
{
    static std::unique_ptr<ServerStatus> instance;
    return instance;
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

bool isThisComputer(const QString &host)
{
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

// The system's own verdict on the network, where it has a back end that gives one.
std::optional<bool> systemOnline()
{
    // The back end is loaded once per process, and the outcome of that first attempt is kept.
    static const bool loaded = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation *info = loaded ? QNetworkInformation::instance() : nullptr;
    if (!info)
        return std::nullopt;
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Online: return true;
    case QNetworkInformation::Reachability::Disconnected:
    case QNetworkInformation::Reachability::Local: return false;
    // Unknown and Site prove neither that the internet is there nor that it is missing, so the
    // decision is left to the kind of failure.
    default: return std::nullopt;
    }
}

} // namespace

OutageCause outageCause(const QString &host, std::optional<bool> online, const std::exception &failure)
{
    // The order matters: a service on this computer needs no network, so the system's verdict is
    // not consulted for it. For other hosts that verdict outranks the kind of failure, which
    // counts only when the system gives none. A timeout without a verdict stays unknown.
    if (isThisComputer(host))
        return OutageCause::service;
    if (online)
        return *online ? OutageCause::service : OutageCause::network;
    if (const auto *transport = dynamic_cast<const diagnostics::TransportError *>(&failure)) {
        if (transport->kind() == diagnostics::TransportError::Kind::ConnectionRefused)
            return OutageCause::service;
        if (transport->kind() == diagnostics::TransportError::Kind::HostNotFound)
            return OutageCause::network;
    }
    return OutageCause::unknown;
}

QString stateLabel(ServerState state)
{
    switch (state) {
    case ServerState::ok: return QStringLiteral("정상");
    case ServerState::down: return QStringLiteral("멈춤");
    case ServerState::unreachable: return QStringLiteral("연결 안 됨");
    }
    return {};
}

ServerStatus &ServerStatus::instance()
{
    auto &instance = slot();
    if (!instance)
        instance.reset(new ServerStatus());
    return *instance;
}

void ServerStatus::reset()
{
    slot().reset(new ServerStatus());
}

ServerStatus::ServerStatus()
{
    _retry.setInterval(retryMs);
    // The retry is forced, so a cached result can't stand in for a real request.
    connect(&_retry, &QTimer::timeout, this,
            [this] { diagnostics::runDetached(probe(true)); });
}

void ServerStatus::setBaseUrl(const QString &url)
{
    QString base = url;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    _baseUrl = base;
}

QCoro::Task<ProbeResult> ServerStatus::probe(bool force, std::optional<QString> url)
{
    const QString target = url.value_or(_baseUrl);
    if (target.isEmpty())
        co_return ProbeResult{};
    const bool own = target == _baseUrl;
    // Unforced probes of the own base reuse a result younger than cacheMs. Probes of another URL
    // neither read nor fill this cache.
    if (own && !force && _lastOwnResult && nowMs() - _lastOwnProbeMs < cacheMs)
        co_return *_lastOwnResult;

    // The object can be destroyed while the coroutine waits, for example by reset(), so it is
    // checked before its members are written.
    QPointer<ServerStatus> self(this);
    ProbeResult result;
    try {
        QNetworkRequest request(QUrl(target + QStringLiteral("/healthcheck")));
        HttpLimits limits;
        limits.connectMs = probeTimeoutMs;
        limits.responseMs = probeTimeoutMs;
        limits.maxBody = 1024 * 1024;
        // Gateway statuses 502, 503 and 504 mean that something answered in place of the service.
        // Any other status, even 404 or 500, counts as ok, because the check asks only whether the
        // service responds.
        const HttpAnswer answer = co_await httpSend(_network, request, "GET", QByteArray(), limits);
        if (answer.status == 502 || answer.status == 503 || answer.status == 504)
            result = {ServerState::down, QStringLiteral("(HTTP %1)").arg(answer.status)};
        else
            result = {ServerState::ok, QStringLiteral("(HTTP %1, %2ms)").arg(answer.status).arg(answer.elapsedMs)};
    } catch (const std::exception &error) {
        const QString host = QUrl(target).host();
        result = {ServerState::unreachable, QStringLiteral("(") + diagnostics::_short(error) + QStringLiteral(")"),
                  outageCause(host, isThisComputer(host) ? std::nullopt : systemOnline(), error)};
    }
    // The base URL may have changed during the wait. A result for the old one is still returned to
    // the caller but must not alter the shared state.
    if (self && own && target == _baseUrl) {
        _lastOwnProbeMs = nowMs();
        _lastOwnResult = result;
        _setServer(result.state, result.text, result.cause);
    }
    co_return result;
}

void ServerStatus::reachable(const QString &url)
{
    if (url == _baseUrl && _state != ServerState::ok)
        _setServer(ServerState::ok, QString());
}

void ServerStatus::setSocketDown(bool down)
{
    if (down == _socketDown)
        return;
    _socketDown = down;
    emit changes();
}

void ServerStatus::_setServer(ServerState state, const QString &text, OutageCause cause)
{
    if (state == _state) {
        // While the service stays unusable, a new cause is announced but not logged, and the
        // running retry timer is left alone so that its interval does not start over.
        if (state != ServerState::ok && cause != _cause) {
            _cause = cause;
            emit changes();
        }
        return;
    }
    _state = state;
    _cause = cause;
    diagnostics::Diagnostics::instance().info(QStringLiteral("서버 상태"),
                                              (stateLabel(state) + QLatin1Char(' ') + text).trimmed());
    emit changes();
    // Stopping first covers both directions: a return to ok ends the retries, and a move between
    // down and unreachable starts a full interval.
    _retry.stop();
    if (state != ServerState::ok)
        _retry.start();
}

} // namespace quillo::service

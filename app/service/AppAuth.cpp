#include "AppAuth.h"

#include "ServerStatus.h"
#include "config/Config.h"

#include <QCoroSignal>
#include <QRandomGenerator>

#include <chrono>

namespace quillo::service {

namespace {

const QString deviceKey = QStringLiteral("device_id");
const QString tokenKey = QStringLiteral("token");
const QString refreshKey = QStringLiteral("refresh");

// Lets callers that arrive while the first get() is still opening the store wait for it.
class Opening : public QObject {
    Q_OBJECT
signals:
    void done();
};

struct Shared {
    std::unique_ptr<AppAuth> instance;
    bool opening = false;
    std::unique_ptr<Opening> gate = std::make_unique<Opening>();
    std::shared_ptr<SecureStore> store;
    std::optional<QString> baseUrl;
    std::optional<QString> serverKey;
};

Shared &shared()
{
    static Shared state;
    return state;
}

} // namespace

QString makeDeviceId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char *>(words), sizeof(words));
    return QStringLiteral("vantor-") + QString::fromLatin1(bytes.toHex());
}

AppAuth::AppAuth(std::shared_ptr<SecureStore> store, std::unique_ptr<AuthService> auth)
    : _store(std::move(store))
    , _auth(std::move(auth))
{
}

QCoro::Task<std::unique_ptr<AppAuth>> AppAuth::open(std::shared_ptr<SecureStore> store, QString baseUrl,
                                                   QString serverKey)
{
    std::optional<QString> deviceId = co_await store->read(deviceKey);
    if (!deviceId || deviceId->isEmpty()) {
        deviceId = makeDeviceId();
        co_await store->write(deviceKey, *deviceId);
    }
    auto auth = std::make_unique<AuthService>(std::move(baseUrl), std::move(serverKey), *deviceId);
    co_return std::unique_ptr<AppAuth>(new AppAuth(std::move(store), std::move(auth)));
}

QCoro::Task<AppAuth *> AppAuth::get()
{
    Shared &state = shared();
    while (!state.instance && state.opening)
        co_await qCoro(state.gate.get(), &Opening::done, std::chrono::milliseconds(1000));
    if (state.instance)
        co_return state.instance.get();

    state.opening = true;
    std::shared_ptr<SecureStore> store = state.store ? state.store : std::make_shared<KeychainStore>();
    QString baseUrl = state.baseUrl.value_or(ServerStatus::instance().baseUrl());
    if (baseUrl.isEmpty())
        baseUrl = config::serviceUrl();
    const QString serverKey = state.serverKey.value_or(config::serverKey());
    std::unique_ptr<AppAuth> created;
    try {
        created = co_await open(store, baseUrl, serverKey);
    } catch (...) {
        state.opening = false;
        emit state.gate->done();
        throw;
    }
    state.instance = std::move(created);
    state.opening = false;
    emit state.gate->done();
    co_return state.instance.get();
}

void AppAuth::resetInstance(std::shared_ptr<SecureStore> store, std::optional<QString> baseUrl,
                            std::optional<QString> serverKey)
{
    Shared &state = shared();
    state.instance.reset();
    state.store = std::move(store);
    state.baseUrl = std::move(baseUrl);
    state.serverKey = std::move(serverKey);
}

QCoro::Task<std::optional<Session>> AppAuth::restore()
{
    const std::optional<QString> token = co_await _store->read(tokenKey);
    const std::optional<QString> refresh = co_await _store->read(refreshKey);
    if (!token || !refresh || refresh->isEmpty())
        co_return std::nullopt;
    co_return co_await _auth->restore(*token, *refresh);
}

QCoro::Task<std::optional<Session>> AppAuth::stored()
{
    const std::optional<QString> token = co_await _store->read(tokenKey);
    const std::optional<QString> refresh = co_await _store->read(refreshKey);
    if (!token || !refresh || refresh->isEmpty())
        co_return std::nullopt;
    try {
        Session session = Session::fromTokens(*token, *refresh);
        if (session.isRefreshExpired())
            co_return std::nullopt;
        co_return session;
    } catch (const TokenError &) {
        co_return std::nullopt;
    }
}

QCoro::Task<> AppAuth::saveSession(Session session)
{
    co_await _store->write(tokenKey, session.token);
    co_await _store->write(refreshKey, session.refreshToken);
}

QCoro::Task<> AppAuth::clearSession()
{
    co_await _store->remove(tokenKey);
    co_await _store->remove(refreshKey);
}

} // namespace quillo::service

#include "AppAuth.moc"

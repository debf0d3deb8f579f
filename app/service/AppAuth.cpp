/*
 * Keeps the device id, the session tokens and one history key per user in a SecureStore, and hands
 * network work to an AuthService built with that device id. get() opens the shared instance once
 * and lets later callers wait for it; open() builds a separate one. restore() and stored() both
 * read through _tokens(), which yields tokens only when saveSession() noted the same service
 * beside them. restore() returns the refreshed session without writing it back, so storing it
 * takes a saveSession() call.
 */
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
// The service base URL the tokens were issued by.
const QString serviceKey = QStringLiteral("service");
// The user id is appended, so each account on this machine has a history key of its own.
const QString historyKeyPrefix = QStringLiteral("history_key.");
// AES-256: the history store's raw key.
constexpr int historyKeyBytes = 32;

// Lets callers that arrive while the first get() is still opening the store wait for it.
class Opening : public QObject {
    Q_OBJECT
signals:
    void done();
};

// State behind get(): `opening` is true while one caller builds the instance, and `gate` wakes the
// others. The three optional overrides come from resetInstance() and stay in force until it is
// called again.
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
    // Four 32-bit words are 16 bytes, which give the 32 hex digits; with the 7-character prefix
    // the id is 39 characters long.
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
    // An empty entry counts as missing. A new id is written before the AppAuth is built, so if the
    // write throws, no object exists with an id that was not stored.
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
    // The loop checks the state again after the signal or after one second, whichever comes first.
    // If the opener failed, the first waiter to wake finds no instance and `opening` false, and
    // goes on to open the store itself.
    while (!state.instance && state.opening)
        co_await qCoro(state.gate.get(), &Opening::done, std::chrono::milliseconds(1000));
    if (state.instance)
        co_return state.instance.get();

    // Nothing suspends between the loop and this line, so a second caller on this thread finds the
    // flag set and waits.
    state.opening = true;
    std::shared_ptr<SecureStore> store = state.store ? state.store : std::make_shared<KeychainStore>();
    QString baseUrl = state.baseUrl.value_or(ServerStatus::instance().baseUrl());
    // The configured address is used when the override or ServerStatus gives an empty one.
    if (baseUrl.isEmpty())
        baseUrl = config::serviceUrl();
    const QString serverKey = state.serverKey.value_or(config::serverKey());
    std::unique_ptr<AppAuth> created;
    try {
        created = co_await open(store, baseUrl, serverKey);
    } catch (...) {
        // Cleared before the signal, as a waiter that still saw it set would go back to waiting.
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
    // Destroys the current instance, so pointers handed out by get() must not be used after this
    // call.
    Shared &state = shared();
    state.instance.reset();
    state.store = std::move(store);
    state.baseUrl = std::move(baseUrl);
    state.serverKey = std::move(serverKey);
}

QCoro::Task<std::optional<std::pair<QString, QString>>> AppAuth::_tokens()
{
    const std::optional<QString> token = co_await _store->read(tokenKey);
    const std::optional<QString> refresh = co_await _store->read(refreshKey);
    if (!token || !refresh || refresh->isEmpty())
        co_return std::nullopt;
    // Tokens of another service (or stored before the service was noted) are never sent to
    // this one: the user signs in again.
    const std::optional<QString> service = co_await _store->read(serviceKey);
    if (!service || *service != _auth->baseUrl())
        co_return std::nullopt;
    co_return std::pair(*token, *refresh);
}

QCoro::Task<std::optional<Session>> AppAuth::restore()
{
    const auto tokens = co_await _tokens();
    if (!tokens)
        co_return std::nullopt;
    co_return co_await _auth->restore(tokens->first, tokens->second);
}

QCoro::Task<std::optional<Session>> AppAuth::stored()
{
    const auto tokens = co_await _tokens();
    if (!tokens)
        co_return std::nullopt;
    // A token that cannot be decoded counts as no session here, whereas in restore() the same
    // error reaches the caller.
    try {
        Session session = Session::fromTokens(tokens->first, tokens->second);
        if (session.isRefreshExpired())
            co_return std::nullopt;
        co_return session;
    } catch (const TokenError &) {
        co_return std::nullopt;
    }
}

QCoro::Task<> AppAuth::saveSession(Session session)
{
    // This is the value _tokens() compares with; without it the tokens would be ignored at the
    // next start.
    co_await _store->write(serviceKey, _auth->baseUrl());
    co_await _store->write(tokenKey, session.token);
    co_await _store->write(refreshKey, session.refreshToken);
}

QCoro::Task<> AppAuth::clearSession()
{
    // The device id and the history keys stay, so signing in again finds the same history key.
    co_await _store->remove(tokenKey);
    co_await _store->remove(refreshKey);
    co_await _store->remove(serviceKey);
}

QCoro::Task<std::optional<QByteArray>> AppAuth::historyKey(QString userId)
{
    if (userId.isEmpty() || !_store->persistent())
        co_return std::nullopt;
    const std::optional<QString> stored = co_await _store->read(historyKeyPrefix + userId);
    const QByteArray key = stored ? QByteArray::fromHex(stored->toLatin1()) : QByteArray();
    // A stored key must decode to 32 bytes, that is 64 hex digits; another length leads to a new
    // key. The store is asked again because the read may have shown it to be unusable, in which
    // case renewHistoryKey() returns none by its own check.
    if (key.size() == historyKeyBytes && _store->persistent())
        co_return key;
    co_return co_await renewHistoryKey(userId);
}

QCoro::Task<std::optional<QByteArray>> AppAuth::renewHistoryKey(QString userId)
{
    if (userId.isEmpty() || !_store->persistent())
        co_return std::nullopt;
    // Left uninitialized because the next call overwrites all of it: 32 bytes are filled as 8
    // words of 4 bytes. The length must stay a multiple of 4.
    QByteArray key(historyKeyBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(key.data()),
                                         reinterpret_cast<quint32 *>(key.data() + key.size()));
    co_await _store->write(historyKeyPrefix + userId, QString::fromLatin1(key.toHex()));
    // The platform store may have failed meanwhile: then the key lives in memory only, and so
    // must the history.
    if (!_store->persistent())
        co_return std::nullopt;
    co_return key;
}

QCoro::Task<> AppAuth::forgetHistoryKey(QString userId)
{
    if (!userId.isEmpty())
        co_await _store->remove(historyKeyPrefix + userId);
}

} // namespace quillo::service

#include "AppAuth.moc"

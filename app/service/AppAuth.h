#pragma once

#include "AuthService.h"
#include "SecureStore.h"
#include "Session.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quillo::service {

// "vantor-" followed by 32 lower-case hex digits from a cryptographically secure source.
QString makeDeviceId();

// Owns the secure store of this installation: the device id and the signed-in session's tokens.
class AppAuth : public QObject {
    Q_OBJECT

public:
    // The process-wide instance, created on first use on the platform's secure store.
    static QCoro::Task<AppAuth *> get();
    // Forgets the process-wide instance; the next get() uses `store` (or the platform store) and
    // `baseUrl`/`serverKey` (or the configured ones). Tests use it to start afresh.
    static void resetInstance(std::shared_ptr<SecureStore> store = nullptr,
                              std::optional<QString> baseUrl = std::nullopt,
                              std::optional<QString> serverKey = std::nullopt);
    // An AppAuth of its own on a given store, outside the process-wide instance.
    static QCoro::Task<std::unique_ptr<AppAuth>> open(std::shared_ptr<SecureStore> store, QString baseUrl,
                                                      QString serverKey);

    AuthService &auth() { return *_auth; }
    const QString &deviceId() const { return _auth->deviceId(); }

    QCoro::Task<std::optional<Session>> restore();
    // The stored session as it is, without asking the service (a start while it is unreachable);
    // none when there is none or its refresh token has run out.
    QCoro::Task<std::optional<Session>> stored();
    QCoro::Task<> saveSession(Session session);
    QCoro::Task<> clearSession();

private:
    AppAuth(std::shared_ptr<SecureStore> store, std::unique_ptr<AuthService> auth);

    std::shared_ptr<SecureStore> _store;
    std::unique_ptr<AuthService> _auth;
};

} // namespace quillo::service

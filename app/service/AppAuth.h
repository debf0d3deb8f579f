#pragma once

#include "AuthService.h"
#include "SecureStore.h"
#include "Session.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <utility>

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

    // The stored session is resumed only by a build that talks to the service it came from.
    QCoro::Task<std::optional<Session>> restore();
    // The stored session as it is, without asking the service (a start while it is unreachable);
    // none when there is none, it came from another service or its refresh token has run out.
    QCoro::Task<std::optional<Session>> stored();
    // Stores the tokens with the service they belong to.
    QCoro::Task<> saveSession(Session session);
    QCoro::Task<> clearSession();

    // The key the account's local history is encrypted with, kept beside the tokens and made on
    // first use; none when the platform has no secure store (nothing is kept on disk then).
    QCoro::Task<std::optional<QByteArray>> historyKey(QString userId);
    // A fresh key in place of the old one: whatever the old one encrypted cannot be read again.
    QCoro::Task<std::optional<QByteArray>> renewHistoryKey(QString userId);
    QCoro::Task<> forgetHistoryKey(QString userId);

private:
    AppAuth(std::shared_ptr<SecureStore> store, std::unique_ptr<AuthService> auth);
    QCoro::Task<std::optional<std::pair<QString, QString>>> _tokens();

    std::shared_ptr<SecureStore> _store;
    std::unique_ptr<AuthService> _auth;
};

} // namespace quillo::service

#pragma once

#include "CharacterInfo.h"
#include "NakamaClient.h"
#include "Session.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace quillo::service {

// Filled by the sign-up wizard.
struct SignupProfile {
    QString nickname;
    QDate birth;
    QString country; // "KR", "JP" or "US"
    QString avatar;  // avatar code
    QString bubble;  // bubble colour code
};

// "2001-03-09"
QString ymd(const QDate &date);

// Sign-in, session refresh and logout, and the sign-up family of server functions, which run under
// a guest session of this installation's device account.
class AuthService : public QObject {
    Q_OBJECT

public:
    static constexpr int timeoutMs = 15000;
    static constexpr int guestRenewSeconds = 60;

    AuthService(QString baseUrl, QString serverKey, QString deviceId, QObject *parent = nullptr);

    const QString &baseUrl() const { return _baseUrl; }
    const QString &deviceId() const { return _deviceId; }
    // Why the last automatic sign-in was refused by the server.
    const std::optional<QString> &restoreMessage() const { return _restoreMessage; }
    const std::optional<Session> &guestSession() const { return _guest; }

    // By e-mail when `id` contains "@", else by user ID; `id` is trimmed and lower-cased.
    QCoro::Task<Session> login(QString id, QString password);
    // None without a usable stored pair or when the server refuses the refresh.
    QCoro::Task<std::optional<Session>> restore(QString token, QString refresh);
    // Never fails.
    QCoro::Task<> logout(Session session);

    QCoro::Task<> checkId(QString kelId);
    QCoro::Task<> sendCode(QString email, QString purpose);
    QCoro::Task<> checkCode(QString email, QString purpose, QString code);
    QCoro::Task<Session> signup(QString code, QString email, QString password, SignupProfile profile,
                                QString referrer, QString kelId);
    QCoro::Task<> resetPassword(QDate birth, QString code, QString email, QString password);
    QCoro::Task<> sendId(QString email);
    QCoro::Task<QList<CharacterInfo>> characterList(std::optional<QString> kind = std::nullopt);
    // Uploads a JPEG photo as the avatar before the account exists; yields "p:" + upload id.
    QCoro::Task<QString> uploadAvatar(QByteArray bytes);

    // A server function under the guest session; the payload is JSON object text.
    QCoro::Task<QJsonObject> _guestRpc(QString id, QString payloadJson);

private:
    int _number;
    NakamaClient _client;
    QString _baseUrl;
    QString _deviceId;
    std::optional<Session> _guest;
    std::optional<QString> _restoreMessage;
};

} // namespace quillo::service

#pragma once

#include "ServerProcess.h"
#include "WireClient.h"

#include <QJsonObject>
#include <QString>

namespace quillo::test {

// Calls Quillo's server functions over REST the way the client does, reads mail from the
// server's outbox and runs the whole sign-up. Unexpected answers throw std::runtime_error,
// which fails the running test with the answer in its message.
class FunctionsClient
{
public:
    explicit FunctionsClient(ServerProcess &server) : m_server(server), m_rest(server.baseUrl(), server.serverKey()) {}

    struct Member
    {
        QString kelId;
        QString email;
        QString password;
        QString birth;
        QString nickname;
        QString userId;
        QString token;
    };

    RestClient &rest() { return m_rest; }

    // A session of a fresh device (guest) account.
    QString guest();
    // The payload as JSON text, wrapped into a JSON string as the RPC endpoint expects.
    RestAnswer rpc(const QString &token, const QString &id, const QString &payloadText);
    RestAnswer rpc(const QString &token, const QString &id, const QJsonObject &payload);
    // The answer's payload object; throws unless the call succeeded.
    static QJsonObject ok(const RestAnswer &answer);
    // The error message (the function's code), "" on success.
    static QString codeOf(const RestAnswer &answer);

    RestAnswer login(const QString &email, const QString &password);
    RestAnswer loginById(const QString &kelId, const QString &password);

    // The newest mail to `address` in the outbox ("" when none) and the six digits in it.
    QString lastMail(const QString &address) const;
    QString lastCode(const QString &address) const;
    // Every code read from the outbox so far (for the checks that nothing leaks).
    const QStringList &codesSeen() const { return m_codes; }

    // A verified e-mail code for `purpose` under `token`.
    QString verifiedCode(const QString &token, const QString &email, const QString &purpose);
    QJsonObject signupPayload(const Member &m, const QString &code, const QString &avatar = QStringLiteral("B03")) const;
    // Send code, read it, check it, sign up under a new guest session and sign in by e-mail.
    Member signUp(const QString &kelId, const QString &email, const QString &avatar = QStringLiteral("B03"),
                  const QString &referrer = {});

    // A reserved avatar path: {id, url}.
    QJsonObject reserveAvatar(const QString &token);
    RestAnswer put(const QString &pathAndQuery, const QByteArray &contentType, const QByteArray &body);

    static QByteArray tinyJpeg();

private:
    ServerProcess &m_server;
    RestClient m_rest;
    QStringList m_codes;
    int m_devices = 0;
};

} // namespace quillo::test

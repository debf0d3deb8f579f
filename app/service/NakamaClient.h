#pragma once

#include "Session.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <QCoroTask>

#include <optional>

namespace quillo::service {

// A client of the Nakama REST API. Requests without a session carry "Basic" with the server key,
// all others "Bearer" with the session token. Error answers end as ResponseError (gRPC code and
// message of the body); missing or unusable answers as quillo::diagnostics::TransportError.
class NakamaClient : public QObject {
    Q_OBJECT

public:
    NakamaClient(QString baseUrl, QString serverKey, QObject *parent = nullptr);

    const QString &baseUrl() const { return _baseUrl; }

    QCoro::Task<Session> authenticateDevice(QString deviceId, bool create, int timeoutMs);
    // For sign-in by user name, `email` is empty and `username` is given.
    QCoro::Task<Session> authenticateEmail(QString email, QString password, QString username,
                                           bool create, int timeoutMs);
    QCoro::Task<Session> sessionRefresh(QString refreshToken, int timeoutMs);
    QCoro::Task<> sessionLogout(Session session, int timeoutMs);
    // Calls a server function; its answer payload decoded as a JSON object ({} when absent).
    QCoro::Task<QJsonObject> rpc(Session session, QString id, QJsonObject payload, int timeoutMs);
    // The same with the payload already encoded as JSON text (keeps the caller's key order).
    QCoro::Task<QJsonObject> rpcText(Session session, QString id, QString payloadJson, int timeoutMs);

    // One REST call. `bearer` empty means Basic with the server key. The answer must be a JSON
    // object (an empty body counts as {}).
    QCoro::Task<QJsonObject> call(QByteArray method, QString path, QUrlQuery query, QString bearer,
                                  std::optional<QJsonValue> body, int timeoutMs);

private:
    QCoro::Task<Session> _session(QString path, QUrlQuery query, QJsonObject body, int timeoutMs);

    QNetworkAccessManager _network;
    QString _baseUrl;
    QString _serverKey;
};

// JSON text of any value, bare strings and numbers included.
QByteArray encodeJson(const QJsonValue &value);

// Reads a Session answer; a missing token or one that does not decode fails.
Session sessionFromAnswer(const QJsonObject &answer);

} // namespace quillo::service

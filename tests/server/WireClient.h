#pragma once

#include "nakama/realtime.pb.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QUrl>
#include <QWebSocket>

#include <functional>
#include <optional>

namespace quillo::test {

// A signed-in device user of the server under test.
struct TestUser
{
    QString id;
    QString token;
    QString username;
};

// Blocking REST calls against the server under test.
struct RestAnswer
{
    int status = 0;
    QJsonObject body;
    QByteArray raw;
    QHash<QByteArray, QByteArray> headers;  // names in lower case
};

class RestClient
{
public:
    RestClient(QUrl base, QString serverKey) : m_base(std::move(base)), m_key(std::move(serverKey)) {}

    // `auth`: "" for none, "basic" for the server key, otherwise a session token.
    RestAnswer call(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body = {},
                    const QString &auth = {}, const QByteArray &contentType = "application/json",
                    const QList<std::pair<QByteArray, QByteArray>> &headers = {});
    // A device session: {token, refresh_token, created}.
    QJsonObject device(const QString &deviceId, const QString &username = {});
    // A new device account, signed in, with its user id read from the account.
    TestUser deviceUser(const QString &deviceId, const QString &username = {});

private:
    QUrl m_base;
    QString m_key;
    QNetworkAccessManager m_net;
};

// A protobuf realtime socket with request/answer matching by cid and a queue of pushed envelopes.
class RtClient
{
public:
    explicit RtClient(QUrl url, QString token, QString format = QStringLiteral("protobuf"));
    bool open(int timeoutMs = 5000);
    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

    // Sends with a fresh cid and waits for the envelope with that cid.
    std::optional<nakama::realtime::Envelope> request(nakama::realtime::Envelope e, int timeoutMs = 5000);
    void sendRaw(const QByteArray &frame, bool binary = true);
    // The first received envelope (answer or push) that matches; consumed from the queue.
    std::optional<nakama::realtime::Envelope> waitFor(const std::function<bool(const nakama::realtime::Envelope &)> &match,
                                                      int timeoutMs = 5000);
    bool waitClosed(int timeoutMs = 5000);
    void close() { m_socket.close(); }
    QWebSocket &socket() { return m_socket; }

private:
    QUrl m_url;
    QWebSocket m_socket;
    QList<nakama::realtime::Envelope> m_inbox;
    int m_nextCid = 1;
};

} // namespace quillo::test

/*
 * Turns Qt's asynchronous REST and WebSocket calls into blocking ones by running short local event
 * loops. RestClient sends each request through call(), and the sign-in helpers build on it.
 * RtClient collects parsed frames in m_inbox while a loop runs, and request() and waitFor() take
 * matching envelopes out of it. A socket has to be opened with open() before anything is sent on
 * it.
 */
#include "WireClient.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>

namespace quillo::test {
namespace {

// Runs the event loop until `done` holds or the time is up.
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with no
    // time left. Each pass runs the loop for about 5 ms, which is when socket events are
    // delivered.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace

RestAnswer RestClient::call(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body,
                            const QString &auth, const QByteArray &contentType,
                            const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    QNetworkRequest request(m_base.resolved(QUrl(pathAndQuery)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // HTTP Basic wants user:password; the key is the user and the password stays empty, hence the
    // trailing colon.
    if (auth == QLatin1String("basic"))
        request.setRawHeader("Authorization", "Basic " + (m_key + QLatin1Char(':')).toUtf8().toBase64());
    else if (!auth.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + auth.toUtf8());
    QNetworkReply *reply = m_net.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context, so a timer still pending dies with it. A request that
    // received no status line comes back with status 0.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    RestAnswer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.raw = reply->readAll();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        a.headers.insert(name.toLower(), value);
    // A body that is not a JSON object gives an empty object here; the bytes themselves stay in
    // raw.
    a.body = QJsonDocument::fromJson(a.raw).object();
    reply->deleteLater();
    return a;
}

QJsonObject RestClient::device(const QString &deviceId, const QString &username)
{
    QString path = QStringLiteral("/v2/account/authenticate/device?create=true");
    if (!username.isEmpty())
        path += QStringLiteral("&username=") + username;
    return call("POST", path, QJsonDocument(QJsonObject{{QStringLiteral("id"), deviceId}}).toJson(), QStringLiteral("basic")).body;
}

TestUser RestClient::deviceUser(const QString &deviceId, const QString &username)
{
    // If the sign-in fails the token is empty, and the account request then goes out without an
    // Authorization header. Callers see the failure as empty fields.
    const QString token = device(deviceId, username).value(QStringLiteral("token")).toString();
    const QJsonObject account = call("GET", QStringLiteral("/v2/account"), {}, token).body;
    return {account.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(), token, username};
}

RtClient::RtClient(QUrl url, QString token, QString format) : m_url(std::move(url))
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("token"), token);
    q.addQueryItem(QStringLiteral("format"), format);
    m_url.setQuery(q);
    // Only binary frames reach the inbox: text frames have no handler here, and a frame that does
    // not parse is dropped.
    QObject::connect(&m_socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray &frame) {
        nakama::realtime::Envelope e;
        if (e.ParseFromArray(frame.constData(), int(frame.size())))
            m_inbox.append(e);
    });
}

bool RtClient::open(int timeoutMs)
{
    m_socket.open(m_url);
    return spinUntil([this] { return isOpen(); }, timeoutMs);
}

void RtClient::sendRaw(const QByteArray &frame, bool binary)
{
    if (binary)
        m_socket.sendBinaryMessage(frame);
    else
        m_socket.sendTextMessage(QString::fromUtf8(frame));
}

std::optional<nakama::realtime::Envelope> RtClient::request(nakama::realtime::Envelope e, int timeoutMs)
{
    const std::string cid = std::to_string(m_nextCid++);
    e.set_cid(cid);
    const std::string bytes = e.SerializeAsString();
    m_socket.sendBinaryMessage(QByteArray(bytes.data(), qsizetype(bytes.size())));
    // Pushes that arrive before the answer do not match the cid and stay queued for a later
    // waitFor().
    return waitFor([&](const nakama::realtime::Envelope &x) { return x.cid() == cid; }, timeoutMs);
}

std::optional<nakama::realtime::Envelope> RtClient::waitFor(
    const std::function<bool(const nakama::realtime::Envelope &)> &match, int timeoutMs)
{
    std::optional<nakama::realtime::Envelope> found;
    spinUntil([&] {
        for (qsizetype i = 0; i < m_inbox.size(); ++i)
            if (match(m_inbox[i])) {
                // Taking the element shifts the list, so the search stops at once; the others keep
                // their order of arrival.
                found = m_inbox.takeAt(i);
                return true;
            }
        return false;
    }, timeoutMs);
    return found;
}

bool RtClient::waitClosed(int timeoutMs)
{
    return spinUntil([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

} // namespace quillo::test

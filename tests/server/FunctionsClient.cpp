/*
 * Wraps the server's REST functions for tests and takes an account through the complete sign-up.
 * rpc() posts a payload and returns the raw answer, which ok() unwraps or turns into an exception
 * and codeOf() reduces to the refusal code. Signing up chains the other methods: a guest token, a
 * code requested and read from the mail files in the server's data directory, the sign-up under
 * that same token, and finally an e-mail login. The login's token, not the guest's, is the one the
 * member keeps.
 */
#include "FunctionsClient.h"

#include <QJsonArray>
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

#include <stdexcept>

namespace quillo::test {
namespace {

QByteArray compact(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Puts the status and raw body into the message. Being noreturn, it lets callers carry on after
// the check without an else branch.
[[noreturn]] void unexpected(const QString &what, const RestAnswer &a)
{
    throw std::runtime_error(QStringLiteral("%1: HTTP %2 %3").arg(what).arg(a.status).arg(QString::fromUtf8(a.raw)).toStdString());
}

} // namespace

QString FunctionsClient::guest()
{
    // A new UUID each time means each call signs in as a device the server has not seen.
    const QString id = QStringLiteral("vantor-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    const QString token = m_rest.device(id).value(QStringLiteral("token")).toString();
    if (token.isEmpty())
        throw std::runtime_error("device sign-in failed");
    return token;
}

RestAnswer FunctionsClient::rpc(const QString &token, const QString &id, const QString &payloadText)
{
    // Qt's JSON document holds an array or object at the top, not a bare string, so the text is
    // put into a one-element array and the brackets are cut off. {"a":1} becomes ["{\"a\":1}"],
    // and dropping the first and last byte leaves the quoted string.
    const QByteArray body = QJsonDocument(QJsonArray{payloadText}).toJson(QJsonDocument::Compact);
    // "[...]" -> the JSON string inside it
    return m_rest.call("POST", QStringLiteral("/v2/rpc/") + id, body.mid(1, body.size() - 2), token);
}

RestAnswer FunctionsClient::rpc(const QString &token, const QString &id, const QJsonObject &payload)
{
    // The object is encoded twice in all: here into text, then as a JSON string by the other
    // overload.
    return rpc(token, id, QString::fromUtf8(compact(payload)));
}

QJsonObject FunctionsClient::ok(const RestAnswer &answer)
{
    if (answer.status != 200)
        unexpected(QStringLiteral("call failed"), answer);
    // The payload comes back as a string of JSON text, so it needs a second parse. A payload that
    // is absent or not an object gives an empty object.
    return QJsonDocument::fromJson(answer.body.value(QStringLiteral("payload")).toString().toUtf8()).object();
}

QString FunctionsClient::codeOf(const RestAnswer &answer)
{
    return answer.status == 200 ? QString() : answer.body.value(QStringLiteral("message")).toString();
}

// With create=false an unknown address is refused; otherwise Nakama would make a new account for
// it.
RestAnswer FunctionsClient::login(const QString &email, const QString &password)
{
    return m_rest.call("POST", QStringLiteral("/v2/account/authenticate/email?create=false"),
                       compact({{QStringLiteral("email"), email}, {QStringLiteral("password"), password}}),
                       QStringLiteral("basic"));
}

// Uses the same endpoint as login(), but names the account by its username in the query and leaves
// the e-mail empty.
RestAnswer FunctionsClient::loginById(const QString &kelId, const QString &password)
{
    return m_rest.call("POST", QStringLiteral("/v2/account/authenticate/email?create=false&username=") + kelId,
                       compact({{QStringLiteral("email"), QString()}, {QStringLiteral("password"), password}}),
                       QStringLiteral("basic"));
}

QString FunctionsClient::lastMail(const QString &address) const
{
    const QDir outbox(m_server.dataDir() + QStringLiteral("/outbox"));
    // Files come in descending name order, so the first match is the newest only while the server
    // names its mails in an order that sorts by time.
    const QStringList files = outbox.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name | QDir::Reversed);
    for (const QString &name : files) {
        QFile f(outbox.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        // The recipient must be the mail's very first line. The newline in the comparison keeps an
        // address from matching a longer one that begins with it.
        if (text.startsWith(QStringLiteral("To: ") + address + QLatin1Char('\n')))
            return text;
    }
    return {};
}

QString FunctionsClient::lastCode(const QString &address) const
{
    const QString mail = lastMail(address);
    // Everything up to the first blank line is header and is dropped, so digits there cannot be
    // mistaken for the code. With no mail the body is empty and the method throws below.
    const QString body = mail.section(QStringLiteral("\n\n"), 1);
    // The word boundaries demand exactly six digits: 123456 matches, 1234567 does not.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\b(\\d{6})\\b")).match(body);
    if (!m.hasMatch())
        throw std::runtime_error(("no code in the outbox for " + address).toStdString());
    // Remembers the code for codesSeen(). Reading the same mail twice adds its code twice.
    const_cast<FunctionsClient *>(this)->m_codes.append(m.captured(1));
    return m.captured(1);
}

QString FunctionsClient::verifiedCode(const QString &token, const QString &email, const QString &purpose)
{
    const RestAnswer sent = rpc(token, QStringLiteral("auth_send_code"),
                                QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("purpose"), purpose}});
    if (sent.status != 200)
        unexpected(QStringLiteral("auth_send_code"), sent);
    // The outbox is read once, without waiting, so the mail has to be there by the time the send
    // is answered.
    const QString code = lastCode(email);
    // ok() throws if the check is refused, so a returned code has been accepted under this token.
    // Use the same token for the step that consumes it.
    ok(rpc(token, QStringLiteral("auth_check_code"),
           QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("purpose"), purpose}, {QStringLiteral("code"), code}}));
    return code;
}

// Returned as a plain object so that a caller can replace single fields before sending, as
// signUp() does with the referrer.
QJsonObject FunctionsClient::signupPayload(const Member &m, const QString &code, const QString &avatar) const
{
    return {{QStringLiteral("email"), m.email},       {QStringLiteral("code"), code},
            {QStringLiteral("password"), m.password}, {QStringLiteral("kelId"), m.kelId},
            {QStringLiteral("nickname"), m.nickname}, {QStringLiteral("birth"), m.birth},
            {QStringLiteral("country"), QStringLiteral("KR")}, {QStringLiteral("avatar"), avatar},
            {QStringLiteral("bubble"), QStringLiteral("#2E9A5A")}, {QStringLiteral("referrer"), QString()},
            {QStringLiteral("agree"), true}};
}

FunctionsClient::Member FunctionsClient::signUp(const QString &kelId, const QString &email, const QString &avatar,
                                                const QString &referrer)
{
    // Braced initialisers are evaluated left to right, so the nickname sees the counter the
    // password has just raised. The first member gets 1 × 7919 = 7919 in the password and 1 in the
    // nickname, the second 15838 and 2. The last two fields, user id and token, stay empty until
    // the login below.
    Member m{kelId, email, QStringLiteral("Secret%1pw").arg(++m_devices * 7919), QStringLiteral("2001-03-09"),
             QStringLiteral("닉네임%1").arg(m_devices), {}, {}};
    const QString token = guest();
    const QString code = verifiedCode(token, email, QStringLiteral("signup"));
    QJsonObject payload = signupPayload(m, code, avatar);
    // Replaces the empty referrer that signupPayload() put in, as inserting an existing key
    // overwrites it.
    payload.insert(QStringLiteral("referrer"), referrer);
    ok(rpc(token, QStringLiteral("auth_signup"), payload));
    const RestAnswer session = login(email, m.password);
    if (session.status != 200)
        unexpected(QStringLiteral("sign-in after sign-up"), session);
    m.token = session.body.value(QStringLiteral("token")).toString();
    // The user id is fetched with the new session, which also needs the token set just above.
    const RestAnswer account = m_rest.call("GET", QStringLiteral("/v2/account"), {}, m.token);
    m.userId = account.body.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
    return m;
}

QJsonObject FunctionsClient::reserveAvatar(const QString &token)
{
    return ok(rpc(token, QStringLiteral("avatar_upload"), QStringLiteral("{}")));
}

RestAnswer FunctionsClient::put(const QString &pathAndQuery, const QByteArray &contentType, const QByteArray &body)
{
    // Passes an empty session token, so the path and query must identify the upload by themselves.
    return m_rest.call("PUT", pathAndQuery, body, {}, contentType);
}

QByteArray FunctionsClient::tinyJpeg()
{
    // A real JPEG, and a small one (grey, optimised tables): the server reads the header of what
    // it stores, and tests pad it to the sizes they need.
    QImage image(8, 8, QImage::Format_Grayscale8);
    image.fill(140);
    QByteArray jpeg;
    // The buffer writes straight into `jpeg`, which is declared first and so outlives it. It must
    // be open before the writer uses it.
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(50);
    writer.setOptimizedWrite(true);
    writer.write(image);
    return jpeg;
}

} // namespace quillo::test

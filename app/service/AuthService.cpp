/*
 * Carries out the account requests: sign-in, session refresh, sign-up, password reset and the
 * avatar upload. What a user needs before signing in goes through _guestRpc(), which authenticates
 * the device, keeps that guest session in _guest and renews it shortly before it expires; login(),
 * restore() and logout() call the client directly. _guestRpc(), login() and restore() capture an
 * exception, leave the handler and pass it to requestFailure(), whose result is rethrown.
 * restore() turns a refusal by the server into an empty result, and logout() drops its errors.
 */
#include "AuthService.h"

#include "FailRequest.h"
#include "ServerError.h"
#include "ServerStatus.h"
#include "Upload.h"
#include "diagnostics/Diagnostics.h"
#include "diagnostics/Failures.h"

#include <QElapsedTimer>
#include <QJsonValue>
#include <QPointer>

#include <atomic>
#include <utility>

namespace quillo::service {

using diagnostics::Diagnostics;

namespace {

// Incremented before use, so the first client is named auth-1; atomic, so numbers stay distinct
// across threads.
std::atomic_int clientCount{0};

// A JSON object written with its keys in the given order.
class OrderedJson {
public:
    // QJsonObject would sort the keys, so the text is built by hand. Adding email and then purpose
    // keeps email first. A key added twice is written twice, and with nothing added text() gives
    // {}.
    OrderedJson &add(const QString &key, const QJsonValue &value)
    {
        if (!_text.isEmpty())
            _text += ',';
        _text += encodeJson(QJsonValue(key)) + ':' + encodeJson(value);
        return *this;
    }
    QString text() const { return QString::fromUtf8('{' + _text + '}'); }

private:
    QByteArray _text;
};

} // namespace

// 9 March 2001 becomes 2001-03-09; an invalid date gives an empty string.
QString ymd(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// The base URL is read back from the client, so later comparisons and reports use the client's
// form of it. Members are initialized in declaration order, so _client has to be declared before
// _baseUrl.
AuthService::AuthService(QString baseUrl, QString serverKey, QString deviceId, QObject *parent)
    : QObject(parent)
    , _number(++clientCount)
    , _client(baseUrl, std::move(serverKey))
    , _baseUrl(_client.baseUrl())
    , _deviceId(std::move(deviceId))
{
    _client.setObjectName(QStringLiteral("auth-%1").arg(_number));
}

QCoro::Task<QJsonObject> AuthService::_guestRpc(QString id, QString payloadJson)
{
    QElapsedTimer clock;
    clock.start();
    const QString where = QStringLiteral("RPC ") + id;
    // Copied, like the guarded pointer below, because this object may be destroyed while a request
    // is suspended; after each co_await `self` is checked before members are used.
    const QString base = _baseUrl;
    QPointer<AuthService> self(this);
    std::exception_ptr failure;
    try {
        // The margin of guestRenewSeconds keeps a guest session from running out between this
        // check and the request that uses it.
        if (!_guest || _guest->expiresWithin(guestRenewSeconds)) {
            Session guest = co_await _client.authenticateDevice(_deviceId, true, timeoutMs);
            if (!self)
                throw std::runtime_error("auth service closed");
            _guest = guest;
        }
        const QJsonObject answer = co_await _client.rpcText(*_guest, id, payloadJson, timeoutMs);
        if (!self)
            throw std::runtime_error("auth service closed");
        ServerStatus::instance().reachable(base);
        // The time includes the device sign-in when one was needed, so a first call can show a
        // higher figure than the request alone.
        Diagnostics::instance().debug(where, QStringLiteral("%1ms (가입 전)").arg(clock.elapsed()));
        co_return answer;
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the exception is kept and dealt
        // with after the block. No return follows the last statement, which relies on rethrow() to
        // throw.
        failure = std::current_exception();
    }
    (co_await requestFailure(where, failure, base)).rethrow();
}

QCoro::Task<Session> AuthService::login(QString id, QString password)
{
    const QString lowered = id.trimmed().toLower();
    // Chosen before the co_await: GCC 12 mishandles conditional temporaries inside one.
    const bool byEmail = lowered.contains(QLatin1Char('@'));
    const QString email = byEmail ? lowered : QString();
    const QString username = byEmail ? QString() : lowered;
    const QString base = _baseUrl;
    std::exception_ptr failure;
    try {
        Session session = co_await _client.authenticateEmail(email, password, username, false, timeoutMs);
        ServerStatus::instance().reachable(base);
        co_return session;
    } catch (const ResponseError &answer) {
        const ServerError error = ServerError::from(answer);
        const int status = answer.statusCode();
        // Statuses 3, 5 and 16 all become LOGIN_FAILED, so the caller cannot tell them apart
        // except through the debug text. LOGIN_LOCKED keeps its own code even with one of these
        // statuses, and an answer with another status, such as 13, keeps the code it came with.
        if (error.code() != QLatin1String("LOGIN_LOCKED") && (status == 3 || status == 5 || status == 16))
            failure = std::make_exception_ptr(ServerError(QStringLiteral("LOGIN_FAILED"), QString(), error.debugText()));
        else
            failure = std::make_exception_ptr(error);
    } catch (...) {
        failure = std::current_exception();
    }
    (co_await requestFailure(QStringLiteral("로그인"), failure, base)).rethrow();
}

QCoro::Task<std::optional<Session>> AuthService::restore(QString token, QString refresh)
{
    // Cleared on every attempt, so the message describes the latest one only. It is set just when
    // the server answers with an error; missing or expired tokens give none without a message.
    _restoreMessage.reset();
    if (token.isEmpty() || refresh.isEmpty())
        co_return std::nullopt;
    // An undecodable stored token fails here, before any request.
    const Session stored = Session::fromTokens(token, refresh);
    // Uses only the expiry carried by the stored token, so an expired one costs no request.
    if (stored.isRefreshExpired())
        co_return std::nullopt;

    const QString base = _baseUrl;
    QPointer<AuthService> self(this);
    std::exception_ptr failure;
    try {
        Session session = co_await _client.sessionRefresh(refresh, timeoutMs);
        ServerStatus::instance().reachable(base);
        co_return session;
    } catch (const ResponseError &answer) {
        // The service's own words and status stay in the log; the user reads why in Korean.
        if (self)
            _restoreMessage = QStringLiteral("자동 로그인이 끊겼습니다. 다시 로그인해 주세요");
        Diagnostics::instance().error(QStringLiteral("자동 로그인"),
                                      QStringLiteral("자동 로그인이 끊겼습니다 (서버 응답 %1: %2)")
                                          .arg(answer.statusCode())
                                          .arg(answer.message().value_or(QString())));
        // An error answer ends in an empty result whatever its status, while a failure without an
        // answer is thrown below. The caller can thus tell a session that was turned down from one
        // that could not be checked.
        co_return std::nullopt;
    } catch (...) {
        failure = std::current_exception();
    }
    (co_await requestFailure(QStringLiteral("자동 로그인"), failure, base)).rethrow();
}

QCoro::Task<> AuthService::logout(Session session)
{
    try {
        // Only the server is told here; removing the stored tokens is the work of
        // AppAuth::clearSession().
        co_await _client.sessionLogout(std::move(session), timeoutMs);
    } catch (...) {
        // The stored tokens go anyway; the server lets them expire.
    }
}

QCoro::Task<> AuthService::checkId(QString kelId)
{
    // The answer is dropped: returning normally means the request was accepted, and a refusal
    // arrives as an exception. The same holds for the code, password and id requests below.
    co_await _guestRpc(QStringLiteral("auth_check_id"), OrderedJson().add("kelId", kelId.trimmed()).text());
}

QCoro::Task<> AuthService::sendCode(QString email, QString purpose)
{
    co_await _guestRpc(QStringLiteral("auth_send_code"),
                       OrderedJson().add("email", email.trimmed()).add("purpose", purpose).text());
}

QCoro::Task<> AuthService::checkCode(QString email, QString purpose, QString code)
{
    co_await _guestRpc(QStringLiteral("auth_check_code"), OrderedJson()
                                                              .add("email", email.trimmed())
                                                              .add("purpose", purpose)
                                                              .add("code", code.trimmed())
                                                              .text());
}

// Creates the account as a guest, then signs in to it. Text fields are trimmed but the password is
// not, so spaces in it count, just as they do in login().
QCoro::Task<Session> AuthService::signup(QString code, QString email, QString password, SignupProfile profile,
                                         QString referrer, QString kelId)
{
    QPointer<AuthService> self(this);
    co_await _guestRpc(QStringLiteral("auth_signup"), OrderedJson()
                                                          .add("email", email.trimmed())
                                                          .add("code", code.trimmed())
                                                          .add("password", password)
                                                          .add("kelId", kelId.trimmed())
                                                          .add("nickname", profile.nickname.trimmed())
                                                          .add("birth", ymd(profile.birth))
                                                          .add("country", profile.country)
                                                          .add("avatar", profile.avatar)
                                                          .add("bubble", profile.bubble)
                                                          .add("referrer", referrer.trimmed())
                                                          .add("agree", true)
                                                          .text());
    if (self)
        _guest.reset();
    // login() trims and lower-cases the email itself. An error thrown here comes after the sign-up
    // request has succeeded, so it does not mean that no account was made.
    co_return co_await login(email, password);
}

// No session is returned, so the user still has to go through login() with the new password.
QCoro::Task<> AuthService::resetPassword(QDate birth, QString code, QString email, QString password)
{
    co_await _guestRpc(QStringLiteral("auth_reset_password"), OrderedJson()
                                                                  .add("email", email.trimmed())
                                                                  .add("code", code.trimmed())
                                                                  .add("birth", ymd(birth))
                                                                  .add("password", password)
                                                                  .text());
}

QCoro::Task<> AuthService::sendId(QString email)
{
    co_await _guestRpc(QStringLiteral("auth_send_id"), OrderedJson().add("email", email.trimmed()).text());
}

QCoro::Task<QList<CharacterInfo>> AuthService::characterList(std::optional<QString> kind)
{
    OrderedJson payload;
    // Without a kind the key is left out altogether and the payload is {}, rather than carrying an
    // empty value.
    if (kind)
        payload.add("kind", *kind);
    const QJsonObject answer = co_await _guestRpc(QStringLiteral("character_list"), payload.text());
    co_return characterInfosFrom(answer);
}

// Works in two steps: the service first hands out an upload path and an id, then the bytes go to
// that path. The id is returned only once the upload has finished, and an error in either step is
// thrown instead.
QCoro::Task<QString> AuthService::uploadAvatar(QByteArray bytes)
{
    const QString base = _baseUrl;
    const QJsonObject answer = co_await _guestRpc(QStringLiteral("avatar_upload"), QStringLiteral("{}"));
    const QJsonValue url = answer.value(QLatin1String("url"));
    const QJsonValue id = answer.value(QLatin1String("id"));
    // The path is joined with the base URL, so it has to start with a slash, and an empty id could
    // not name the picture. A bad answer is reported like a failed request and leaves here, before
    // any bytes are sent.
    if (!url.isString() || !url.toString().startsWith(QLatin1Char('/')) || !id.isString() || id.toString().isEmpty()) {
        const auto bad = std::make_exception_ptr(diagnostics::TransportError(
            diagnostics::TransportError::Kind::BadResponse, QStringLiteral("avatar_upload answer without url or id")));
        (co_await requestFailure(QStringLiteral("RPC avatar_upload"), bad, base)).rethrow();
    }
    // The type is fixed and the bytes are not examined, so the caller must supply JPEG data.
    co_await putUpload(base, url.toString(), QStringLiteral("image/jpeg"), std::move(bytes));
    // The prefix is added here, not by the service: the id 42 is returned as p:42.
    co_return QStringLiteral("p:") + id.toString();
}

} // namespace quillo::service

/*
 * Sorts a failed request into what the server itself answered and what went wrong on the way, logs
 * it once and returns the exception to throw. Server answers leave early; the rest goes through a
 * health probe whose result may replace the failure with a coded ServerError. failRequest merely
 * rethrows what requestFailure returns.
 */
#include "FailRequest.h"

#include "ServerError.h"
#include "ServerStatus.h"
#include "diagnostics/Diagnostics.h"
#include "diagnostics/Failures.h"

#include <stdexcept>

namespace quillo::service {

using diagnostics::Diagnostics;

namespace {

void logServerError(const QString &where, const ServerError &error)
{
    Diagnostics::instance().error(where, error.code() + QLatin1Char(' ') + error.debugText());
}

} // namespace

QCoro::Task<ClassifiedFailure> requestFailure(QString where, std::exception_ptr error, QString url)
{
    if (!error)
        error = std::make_exception_ptr(std::logic_error("failRequest without a failure"));
    try {
        std::rethrow_exception(error);
    } catch (const ServerError &serverError) {
        logServerError(where, serverError);
        co_return ClassifiedFailure{error};
    } catch (const ResponseError &answer) {
        const ServerError converted = ServerError::from(answer);
        logServerError(where, converted);
        co_return ClassifiedFailure{std::make_exception_ptr(converted)};
    } catch (...) {
    }

    // The failure is rethrown a second time here because co_await is not allowed inside a catch
    // block: the text and the timeout flag have to be carried out to the probe.
    QString failure;
    bool timeout = false;
    try {
        std::rethrow_exception(error);
    } catch (const diagnostics::TransportError &transport) {
        failure = diagnostics::typeName(transport) + QStringLiteral(": ") + diagnostics::_short(transport);
        timeout = transport.isTimeout();
    } catch (const std::exception &other) {
        failure = diagnostics::typeName(other) + QStringLiteral(": ") + diagnostics::_short(other);
    } catch (...) {
        failure = QStringLiteral("unknown: unknown exception");
    }
    const QString text = diagnostics::maskSecrets(failure);

    const ProbeResult probe = co_await ServerStatus::instance().probe(false, url);
    QString code;
    // The probe outranks the failure's own kind: a timeout while the server is down gives
    // SERVER_DOWN, and SLOW remains for a timeout where the probe found neither state.
    if (probe.state == ServerState::down)
        code = QStringLiteral("SERVER_DOWN");
    else if (probe.state == ServerState::unreachable)
        code = QStringLiteral("NO_CONNECTION");
    else if (timeout)
        code = QStringLiteral("SLOW");

    // No code fits, so the caller gets the original exception with its type intact.
    if (code.isEmpty()) {
        Diagnostics::instance().error(where, text);
        co_return ClassifiedFailure{error};
    }
    const ServerError converted(code, QString(), text + QStringLiteral(" / 서버 확인 ") + probe.text);
    logServerError(where, converted);
    co_return ClassifiedFailure{std::make_exception_ptr(converted)};
}

QCoro::Task<> failRequest(QString where, std::exception_ptr error, QString url)
{
    (co_await requestFailure(std::move(where), std::move(error), std::move(url))).rethrow();
}

} // namespace quillo::service

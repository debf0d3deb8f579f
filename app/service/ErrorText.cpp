/*
 * Maps an exception to the text on screen. A ServerError or StateError shows its own message, and
 * anything else is logged and gets the generic one. The exception_ptr overload rethrows to recover
 * the object and hands it to the other overload; the text is finished in withDetail, which decides
 * whether technical detail is added.
 */
#include "ErrorText.h"

#include "ServerError.h"
#include "diagnostics/Diagnostics.h"
#include "diagnostics/Failures.h"
#include "prefs/AppPrefs.h"

#include <stdexcept>

namespace quillo::service {

using diagnostics::StateError;

namespace {

const QString generic = QStringLiteral("문제가 생겼습니다. 잠시 뒤 다시 시도해 주세요");

bool devDetail()
{
    // A failure can be shown before the preferences are loaded; the check keeps instance() from
    // being used then.
    return prefs::AppPrefs::isLoaded() && prefs::AppPrefs::instance().devDetail();
}

QString withDetail(const QString &base, const QString &detail)
{
    if (!devDetail() || detail == base)
        return base;
    return base + QStringLiteral("\n[상세] ") + diagnostics::maskSecrets(detail);
}

} // namespace

QString errorText(const std::exception &error)
{
    if (auto server = dynamic_cast<const ServerError *>(&error)) {
        const QString detail = server->debugText().isEmpty()
            ? server->code()
            : server->code() + QStringLiteral(" · ") + server->debugText();
        return withDetail(server->message(), detail);
    }
    const QString typed = diagnostics::typeName(error) + QStringLiteral(": ") + diagnostics::textOf(error);
    if (auto state = dynamic_cast<const StateError *>(&error))
        return withDetail(state->message(), typed);
    diagnostics::Diagnostics::instance().error(QStringLiteral("화면"), typed);
    return withDetail(generic, typed);
}

QString errorText(const std::exception_ptr &error)
{
    try {
        // A null pointer cannot be rethrown, so it becomes a logic_error and takes the ordinary
        // path to the generic text.
        if (!error)
            throw std::logic_error("no failure");
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        const QString typed = QStringLiteral("unknown: unknown exception");
        diagnostics::Diagnostics::instance().error(QStringLiteral("화면"), typed);
        return withDetail(generic, typed);
    }
}

} // namespace quillo::service

/*
 * Turns exceptions into display text. Both error classes build their UTF-8 form in the
 * constructor, so what() only hands out a pointer that lives as long as the exception. The textOf
 * overload for a stored exception rethrows it to reach the one that takes a reference.
 */
#include "Failures.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace quillo::diagnostics {

QString typeName(const std::exception &error)
{
    const char *mangled = typeid(error).name();
    int status = 0;
    // The demangler returns a malloc'd buffer, hence std::free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    const int cut = name.lastIndexOf(QLatin1String("::"));
    // For "quillo::diagnostics::StateError" the last "::" is at 19, so the name starts at 21.
    return cut < 0 ? name : name.mid(cut + 2);
}

StateError::StateError(QString message)
    : _message(std::move(message))
    , _utf8(_message.toStdString())
{
}

// Initialisation follows declaration order: kindName() needs _kind, and the text must read
// _message because the parameter has been moved from.
TransportError::TransportError(Kind kind, QString message)
    : _kind(kind)
    , _message(std::move(message))
    , _utf8((kindName() + (_message.isEmpty() ? QString() : QStringLiteral(": ") + _message)).toStdString())
{
}

QString TransportError::kindName() const
{
    switch (_kind) {
    case Kind::Timeout: return QStringLiteral("connection timeout");
    case Kind::ConnectionRefused: return QStringLiteral("connection refused");
    case Kind::HostNotFound: return QStringLiteral("host not found");
    case Kind::Tls: return QStringLiteral("bad certificate");
    case Kind::Connection: return QStringLiteral("connection error");
    case Kind::BadResponse: return QStringLiteral("bad response");
    case Kind::Cancelled: return QStringLiteral("cancelled");
    }
    return QStringLiteral("unknown");
}

QString textOf(const std::exception &error)
{
    // A TransportError takes the what() path, so its text includes the kind.
    if (auto state = dynamic_cast<const StateError *>(&error))
        return state->message();
    return QString::fromUtf8(error.what());
}

QString textOf(const std::exception_ptr &error)
{
    try {
        // The pointer must not be null; rethrow_exception requires an exception.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return textOf(e);
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

} // namespace quillo::diagnostics

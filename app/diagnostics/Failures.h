#pragma once

#include <QString>

#include <exception>
#include <string>

namespace quillo::diagnostics {

// The error's dynamic type name without namespaces, e.g. "StateError".
QString typeName(const std::exception &error);

// A local refusal that already carries the Korean message to show.
class StateError : public std::exception {
public:
    explicit StateError(QString message);
    const QString &message() const { return _message; }
    const char *what() const noexcept override { return _utf8.c_str(); }

private:
    QString _message;
    std::string _utf8;
};

// A request that got no usable answer. The kind lets callers tell a time-out from the rest.
class TransportError : public std::exception {
public:
    enum class Kind { Timeout, ConnectionRefused, HostNotFound, Tls, Connection, BadResponse, Cancelled };

    TransportError(Kind kind, QString message);
    Kind kind() const { return _kind; }
    const QString &message() const { return _message; }
    bool isTimeout() const { return _kind == Kind::Timeout; }
    // The kind as the log shows it, e.g. "connection timeout".
    QString kindName() const;
    const char *what() const noexcept override { return _utf8.c_str(); }

private:
    Kind _kind;
    QString _message;
    std::string _utf8;
};

// The text form of any failure: the message of our own types, what() otherwise.
QString textOf(const std::exception &error);
QString textOf(const std::exception_ptr &error);

} // namespace quillo::diagnostics

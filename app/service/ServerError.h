#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace quillo::service {

// An error answer of the Nakama server: the gRPC status code of its body and its message, either of
// which may be missing, plus the HTTP status it came with.
class ResponseError : public std::exception {
public:
    ResponseError(int httpStatus, std::optional<int> code, std::optional<QString> message);
    int httpStatus() const { return _httpStatus; }
    const std::optional<int> &code() const { return _code; }
    const std::optional<QString> &message() const { return _message; }
    // The status code the error mapping reads: the body's gRPC code, else the HTTP status.
    int statusCode() const { return _code.value_or(_httpStatus); }
    const char *what() const noexcept override { return _utf8.c_str(); }

private:
    int _httpStatus;
    std::optional<int> _code;
    std::optional<QString> _message;
    std::string _utf8;
};

// A failed request as the screens see it: an upper-case code, its detail and a technical text.
class ServerError : public std::exception {
public:
    ServerError(QString code, QString detail, QString debugText);

    static ServerError from(const ResponseError &answer);

    const QString &code() const { return _code; }
    const QString &detail() const { return _detail; }
    const QString &debugText() const { return _debugText; }
    // The Korean message for the user; also the error's text form.
    QString message() const;
    // True for the codes that mean the server could not be used at all.
    bool isNetwork() const;
    const char *what() const noexcept override { return _utf8.c_str(); }

private:
    QString _code;
    QString _detail;
    QString _debugText;
    std::string _utf8;
};

// The message of a code from the fixed table, or none for codes outside it.
std::optional<QString> tableMessage(const QString &code);
// What the user reads for a code outside the table.
QString unknownCodeMessage();

} // namespace quillo::service

#pragma once

#include "core/ApiError.h"
#include "shared/ErrorCodes.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillo::server {

// A refusal of a server function: the upper-case code is the message the client reads. Only the
// listed codes go out (the client has a text for each); anything else is a mistake of ours.
[[noreturn]] inline void refuse(const QString &code, int grpcCode = grpc::InvalidArgument)
{
    if (!shared::isErrorCode(code))
        fail(grpc::Internal, QStringLiteral("Internal server error."));
    fail(grpcCode, code);
}

// An RPC payload checked for shape before anything else looks at it: a JSON object ("" counts as
// {}) of at most a few kilobytes, only with the keys the function knows, each of the right type.
// Every shape fault is "BAD_REQUEST".
class Payload
{
public:
    static constexpr int kMaxBytes = 16 * 1024;

    Payload(const QString &text, const QSet<QString> &allowed, const QSet<QString> &required = {});

    bool has(const QString &key) const { return m_object.contains(key); }
    // A text value; "" when absent and not required.
    QString text(const QString &key) const;
    std::optional<QString> optionalText(const QString &key) const;
    bool boolean(const QString &key) const;
    // A whole number (0 when absent); fractions and values outside 0..2^53 are refused.
    qint64 integer(const QString &key) const;
    // A list of texts (empty when absent), at most `maxItems` long.
    QStringList textList(const QString &key, int maxItems) const;

private:
    QJsonObject m_object;
};

} // namespace quillo::server

#pragma once

#include "core/ApiError.h"

#include <QFuture>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quillo::server {

struct RpcCall
{
    QString userId;
    QString username;
    // The payload JSON text as the client sent it ("" when none).
    QString payload;
    // The id of the session token the call came with ("" when the transport does not know it).
    QString tokenId;
    // The caller's address, for the limits per address.
    QString source;
};

// What a server function answers: JSON text, or a failure with its gRPC code and message, or
// the promise of one of them when the function waits for a worker thread (a mail's hand-over).
class RpcResult
{
public:
    RpcResult() = default;
    static RpcResult ok(QString payload = {}) { return RpcResult(std::move(payload), std::nullopt); }
    static RpcResult failure(int code, QString message) { return RpcResult({}, ApiError{code, std::move(message)}); }
    // Finished on the event loop's thread; it may end in an exception, which the registry turns
    // into a failure like a synchronous one.
    static RpcResult later(QFuture<RpcResult> answer);

    bool isLater() const { return m_later != nullptr; }
    // The answer of a later result; never ends in an exception.
    QFuture<RpcResult> answer() const;
    bool isOk() const { return !m_error; }
    const QString &payload() const { return m_payload; }
    const ApiError &error() const { return *m_error; }

private:
    RpcResult(QString payload, std::optional<ApiError> error) : m_payload(std::move(payload)), m_error(std::move(error)) {}
    QString m_payload;
    std::optional<ApiError> m_error;
    // A pointer: QFuture needs the complete type.
    std::shared_ptr<QFuture<RpcResult>> m_later;
};

using RpcHandler = std::function<RpcResult(const RpcCall &)>;

// The server functions by id. The REST and realtime layers call through it; ids are lower snake case.
class RpcRegistry
{
public:
    void add(const QString &id, RpcHandler handler);
    bool contains(const QString &id) const { return m_handlers.contains(id); }
    QStringList ids() const { return m_handlers.keys(); }
    // Unknown ids fail with code 5 "RPC function not found"; an escaping ApiError becomes the failure,
    // also when it ends a later result.
    RpcResult call(const QString &id, const RpcCall &call) const;

private:
    QHash<QString, RpcHandler> m_handlers;
};

} // namespace quillo::server

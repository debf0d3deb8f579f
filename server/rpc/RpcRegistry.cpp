/*
 * Maps ids to server functions and runs them so that an ApiError or a standard exception comes
 * back as an ordinary failure, whether it is thrown during the call or carried by a future.
 */
#include "rpc/RpcRegistry.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcRpc, "quillo.server.rpc")

namespace quillo::server {
namespace {

// Passes a successful result through unchanged. An ApiError's text reaches the caller, while other
// exception text goes only to the log.
RpcResult failureOf(const QString &id, const std::function<RpcResult()> &run)
{
    try {
        return run();
    } catch (const ApiError &e) {
        return RpcResult::failure(e.code, e.message);
    } catch (const std::exception &e) {
        qCCritical(lcRpc).noquote() << "rpc" << id << "failed:" << e.what();
        return RpcResult::failure(grpc::Internal, QStringLiteral("Internal server error."));
    }
}

} // namespace

RpcResult RpcResult::later(QFuture<RpcResult> answer)
{
    RpcResult r;
    r.m_later = std::make_shared<QFuture<RpcResult>>(std::move(answer));
    return r;
}

// Call only when isLater() is true, as the pointer is null otherwise.
QFuture<RpcResult> RpcResult::answer() const { return *m_later; }

void RpcRegistry::add(const QString &id, RpcHandler handler)
{
    Q_ASSERT(!m_handlers.contains(id));
    m_handlers.insert(id, std::move(handler));
}

RpcResult RpcRegistry::call(const QString &id, const RpcCall &call) const
{
    const auto it = m_handlers.constFind(id);
    if (it == m_handlers.cend())
        return RpcResult::failure(grpc::NotFound, QStringLiteral("RPC function not found"));
    RpcResult result = failureOf(id, [&] { return (*it)(call); });
    if (!result.isLater())
        return result;
    // A continuation that takes the future itself also runs after an exception, which result()
    // rethrows inside failureOf().
    return RpcResult::later(result.answer().then([id](QFuture<RpcResult> done) {
        return failureOf(id, [&] { return done.result(); });
    }));
}

} // namespace quillo::server

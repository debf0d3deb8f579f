#include "auth/PasswordWorkers.h"

#include "auth/Passwords.h"
#include "core/ApiError.h"
#include "core/Ids.h"

#include <QtConcurrent/QtConcurrentRun>

namespace quillo::server {
namespace {

// Counts a check as done however it ends.
struct Done
{
    std::atomic<int> &pending;
    ~Done() { --pending; }
};

} // namespace

PasswordWorkers::PasswordWorkers(int workers, int queue) : m_capacity(workers + queue)
{
    m_pool.setMaxThreadCount(workers);
}

PasswordWorkers::~PasswordWorkers() { m_pool.waitForDone(); }

void PasswordWorkers::requireRoom() const
{
    if (m_pending.load() >= m_capacity)
        fail(grpc::Unavailable, QStringLiteral("Server is busy, try again."));
}

void PasswordWorkers::admit()
{
    requireRoom();
    ++m_pending;
}

QFuture<bool> PasswordWorkers::verify(const QString &password, const QString &hash)
{
    admit();
    // Made with the first check of any kind, ahead of it in the pool's queue: that first check
    // takes longer whether or not its account exists.
    if (m_dummy.isCanceled())  // not made yet (an empty future counts as cancelled), or it failed
        m_dummy = QtConcurrent::run(&m_pool, [] { return passwords::hash(ids::randomHex(16)); });
    return QtConcurrent::run(&m_pool,
                             [&pending = m_pending, password, hash, dummy = m_dummy]() {
                                 const Done done{pending};
                                 if (!hash.isEmpty())
                                     return passwords::verify(password, hash);
                                 // The dummy never matches: it hashes a random secret.
                                 passwords::verify(password, dummy.result());
                                 return false;
                             })
        .then(&m_eventLoop, [](bool passed) { return passed; });
}

QFuture<QString> PasswordWorkers::hash(const QString &password)
{
    admit();
    return QtConcurrent::run(&m_pool,
                             [&pending = m_pending, password]() -> QString {
                                 const Done done{pending};
                                 try {
                                     return passwords::hash(password);
                                 } catch (const ApiError &) {
                                     return {};
                                 }
                             })
        .then(&m_eventLoop, [](const QString &hashed) {
            if (hashed.isEmpty())
                fail(grpc::Internal, QStringLiteral("Internal server error."));
            return hashed;
        });
}

} // namespace quillo::server

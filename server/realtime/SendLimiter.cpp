/*
 * Rate-limits sends with buckets that refill lazily: no timer runs, and a bucket is brought up to
 * date only when its key sends again. take() sweeps stale entries, refills the account's and the
 * address's bucket, tests both, and only then charges both.
 */
#include "realtime/SendLimiter.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cmath>

namespace quillo::server {

// The defaults give 60 / 0.002 = 30000 ms for messages and 2097152 / 131.072 = 16000 ms for bytes,
// so m_fullAfterMs is 30000. The address share cancels out of that ratio, so one time serves both
// tables.
SendLimiter::SendLimiter(const SendLimits &limits)
    : m_user{limits.burst, limits.perSecond / 1000.0, limits.burstBytes, limits.bytesPerSecond / 1000.0}
    , m_address{m_user.burst * limits.addressShare, m_user.perMs * limits.addressShare,
                m_user.burstBytes * limits.addressShare, m_user.bytesPerMs * limits.addressShare}
    , m_fullAfterMs(qint64(std::ceil(std::max(m_user.burst / m_user.perMs, m_user.burstBytes / m_user.bytesPerMs))))
{
}

bool SendLimiter::take(const QString &userId, const QString &address, qint64 bytes)
{
    const qint64 now = QDeadlineTimer::current().deadline();
    // Must come before the references below are taken, since removing entries could invalidate
    // them.
    sweep(now);
    Bucket &user = refilled(m_users, userId, m_user, now);
    Bucket &from = refilled(m_addresses, address, m_address, now);
    if (!holds(user, m_user, bytes) || !holds(from, m_address, bytes))
        return false;
    spend(user, m_user, bytes);
    spend(from, m_address, bytes);
    return true;
}

SendLimiter::Bucket &SendLimiter::refilled(QHash<QString, Bucket> &table, const QString &key, const Shape &shape,
                                           qint64 now)
{
    auto it = table.find(key);
    if (it == table.end())
        return *table.insert(key, {shape.burst, shape.burstBytes, now});
    const double elapsed = double(now - it->atMs);
    it->messages = std::min(shape.burst, it->messages + elapsed * shape.perMs);
    it->bytes = std::min(shape.burstBytes, it->bytes + elapsed * shape.bytesPerMs);
    it->atMs = now;
    return *it;
}

// A message larger than the byte burst needs a full bucket, not more than one can hold.
bool SendLimiter::holds(const Bucket &b, const Shape &shape, qint64 bytes)
{
    return b.messages >= 1 && b.bytes >= std::min(double(bytes), shape.burstBytes);
}

void SendLimiter::spend(Bucket &b, const Shape &shape, qint64 bytes)
{
    // Uses the same cap as holds(), so an oversized message empties the bucket without driving it
    // negative.
    b.messages -= 1;
    b.bytes -= std::min(double(bytes), shape.burstBytes);
}

void SendLimiter::sweep(qint64 now)
{
    if (now - m_sweptMs < std::max<qint64>(m_fullAfterMs, 1000))
        return;
    m_sweptMs = now;
    // Dropping such an entry changes nothing for its sender, because refilled() recreates a
    // missing one full.
    const auto full = [&](const auto &entry) { return now - entry.value().atMs >= m_fullAfterMs; };
    m_users.removeIf(full);
    m_addresses.removeIf(full);
}

} // namespace quillo::server

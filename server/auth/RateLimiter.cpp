/*
 * Counts events per key in windows that open with a key's first event, not at fixed clock times.
 */
#include "auth/RateLimiter.h"

#include "core/Time.h"

namespace quillo::server {

bool RateLimiter::take(const QString &key)
{
    const qint64 now = timeutil::nowMs();
    if (now - m_sweptMs >= m_windowMs) {
        m_windows.removeIf([&](const auto &entry) { return now - entry.value().startMs >= m_windowMs; });
        m_sweptMs = now;
    }
    Window &w = m_windows[key];
    // A key just inserted has startMs 0 and opens its window here.
    if (now - w.startMs >= m_windowMs)
        w = {now, 0};
    if (w.count >= m_limit)
        return false;
    ++w.count;
    return true;
}

} // namespace quillo::server

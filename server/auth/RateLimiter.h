#pragma once

#include <QHash>
#include <QString>

namespace quillo::server {

// At most `limit` events per key in each window of `windowMs`, counted in memory: a restart only
// hands a caller one fresh window. Windows that ended are swept once per window, so the table
// holds no more keys than one window saw.
class RateLimiter
{
public:
    RateLimiter(int limit, qint64 windowMs) : m_limit(limit), m_windowMs(windowMs) {}

    // Counts the event and returns true while the key has room; false (uncounted) once it has none.
    bool take(const QString &key);

private:
    struct Window
    {
        qint64 startMs = 0;
        int count = 0;
    };

    int m_limit;
    qint64 m_windowMs;
    QHash<QString, Window> m_windows;
    qint64 m_sweptMs = 0;
};

} // namespace quillo::server

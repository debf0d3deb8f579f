/*
 * Gives the current time and the RFC 3339 text of a time in milliseconds since the epoch.
 */
#include "core/Time.h"

#include <QDateTime>

namespace quillo::server::timeutil {

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

QString rfc3339(qint64 ms)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    // 2000 ends in :02Z, 1500 in :01.500Z.
    if (ms % 1000 == 0)
        return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

} // namespace quillo::server::timeutil

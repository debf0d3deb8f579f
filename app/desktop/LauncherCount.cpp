#include "LauncherCount.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace quillo::desktop {

LauncherCount::LauncherCount(QDBusConnection bus)
    : _bus(std::move(bus))
{
}

LauncherCount::~LauncherCount() = default;

void LauncherCount::setCount(int count)
{
    count = std::max(count, 0);
    if (count == _count)
        return;
    _count = count;
    if (!_bus.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(objectPath, QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    signal << appUri
           << QVariantMap{{QStringLiteral("count"), qint64(count)}, {QStringLiteral("count-visible"), count > 0}};
    // A signal needs no answer: nothing waits here.
    _bus.send(signal);
}

} // namespace quillo::desktop

#include "Functions.h"

#include "api/Services.h"
#include "core/ApiError.h"
#include "store/Database.h"

namespace quillo::server {

Functions::Functions(Services &services, HttpFront &front, const FunctionSettings &settings)
    : m_accounts(services, settings, front)
    , m_media(m_accounts, front,
              [this](const QString &roomId, const QString &userId) { return m_rooms.rooms.memberRoom(roomId, userId).id; })
    , m_rooms(m_accounts, m_media.store)
{
    // Deleted rows (accounts, codes, hashes) are overwritten in the file, not just unlinked.
    services.db.exec(QStringLiteral("PRAGMA secure_delete=ON"));

    housekeeping();
    m_housekeeping.setInterval(10 * 60 * 1000);
    QObject::connect(&m_housekeeping, &QTimer::timeout, [this] { housekeeping(); });
    m_housekeeping.start();
}

void Functions::housekeeping()
{
    try {
        m_accounts.purge();
        m_media.store.purge();
        m_rooms.rooms.purgeSentIds();
    } catch (const ApiError &) {
        // logged by the store; the next round tries again
    }
}

} // namespace quillo::server

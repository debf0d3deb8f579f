/*
 * Keeps the room last asked for from a notification until it is cleared or stop() runs; start(),
 * refreshSettings() and attach() finish at once, doing nothing.
 */
#include "Push.h"

namespace quillo::prefs {

Push &Push::instance()
{
    static Push push;
    return push;
}

QCoro::Task<> Push::start() { co_return; }

QCoro::Task<> Push::refreshSettings() { co_return; }

QCoro::Task<> Push::attach() { co_return; }

void Push::requestOpenRoom(const QString &roomId)
{
    _pendingRoomId = roomId;
    emit openRoom(roomId);
}

QCoro::Task<> Push::stop(bool server)
{
    Q_UNUSED(server)
    _pendingRoomId.reset();
    co_return;
}

} // namespace quillo::prefs

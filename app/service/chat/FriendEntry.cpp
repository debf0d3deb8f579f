/*
 * Turns a friend state into its fixed name; a value outside the enum gives a null string.
 */
#include "FriendEntry.h"

namespace quillo::service {

QString friendStateName(FriendState state)
{
    switch (state) {
    case FriendState::friend_: return QStringLiteral("friend");
    case FriendState::requested: return QStringLiteral("requested");
    case FriendState::received: return QStringLiteral("received");
    }
    return QString();
}

} // namespace quillo::service

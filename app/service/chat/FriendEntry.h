#pragma once

#include "Person.h"

#include <QMetaType>
#include <QString>

namespace quillo::service {

// friend: mutual; requested: sent by the signed-in user; received: sent to the signed-in user.
enum class FriendState { friend_, requested, received };

// "friend", "requested", "received"
QString friendStateName(FriendState state);

struct FriendEntry {
    Person person;
    FriendState state = FriendState::friend_;
};

} // namespace quillo::service

Q_DECLARE_METATYPE(quillo::service::FriendEntry)

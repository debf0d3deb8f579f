#pragma once

#include "functions/rooms/Rooms.h"

namespace quillo::server {

class AccountFunctions;

// The room RPCs (the room list, a room's state, read marks, groups and leaving) over the rooms,
// which shape chat traffic through the message hooks and leave an account's rooms with it.
class RoomFunctions
{
public:
    RoomFunctions(AccountFunctions &accounts, MediaStore &media);
    ~RoomFunctions();

    Rooms rooms;

private:
    AccountFunctions &m_accounts;
};

} // namespace quillo::server

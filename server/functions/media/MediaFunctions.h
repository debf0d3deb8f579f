#pragma once

#include "functions/media/MediaStore.h"

#include <functional>

namespace quillo::server {

class AccountFunctions;
class HttpFront;
class RpcResult;
struct RpcCall;

// Chat media: the upload reservation (media_upload), the one-time upload paths and the read-only
// /media paths, over the media store.
class MediaFunctions
{
public:
    // The id of the room `roomId` names when the user may send to it; refuses otherwise. The rooms
    // functions, which build on media, answer it.
    using RoomOfMember = std::function<QString(const QString &roomId, const QString &userId)>;

    MediaFunctions(AccountFunctions &accounts, HttpFront &front, RoomOfMember roomOf);
    ~MediaFunctions();

    MediaStore store;

private:
    RpcResult upload(const RpcCall &call);
    void addPaths(HttpFront &front);

    AccountFunctions &m_accounts;
    RoomOfMember m_roomOf;
};

} // namespace quillo::server

#pragma once

#include <QJsonObject>
#include <QString>

namespace quillo::server {

struct UserRecord;

// The profile lives on the user record as the clients read users: nickname as display_name, the
// avatar code as avatar_url, and bubble, status and statusIcon in the metadata.
namespace profile {

QJsonObject metadataOf(const UserRecord &user);
// The card: username, name, avatar, bubble, status, statusIcon (each text).
QJsonObject card(const UserRecord &user);

} // namespace profile
} // namespace quillo::server

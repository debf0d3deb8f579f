#pragma once

#include <QJsonObject>

namespace quillo::server {

class Hub;
struct StoredMessage;
struct UserRecord;

// REST JSON of the records, with default values left out as protobuf's JSON mapping does.
namespace records {

QJsonObject user(const UserRecord &u, const Hub &hub);
QJsonObject message(const StoredMessage &m);

} // namespace records
} // namespace quillo::server

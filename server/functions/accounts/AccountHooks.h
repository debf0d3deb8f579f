#pragma once

#include <QString>

#include <functional>

namespace quillo::server {

class Database;

// What other server functions add to the removal of an account. `beforeDelete` runs inside the
// deletion's transaction, before the user record goes: the rooms functions leave the user's rooms
// there (handing group ownership on) and keep the sent messages under the departed name.
// `afterDelete` runs once that transaction committed, to tell the others (messages, notifications).
struct AccountHooks
{
    std::function<void(Database &, const QString &userId)> beforeDelete;
    std::function<void(const QString &userId)> afterDelete;
};

} // namespace quillo::server

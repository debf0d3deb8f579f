#pragma once

namespace quillo::server {

class Database;

// Applies every schema step newer than the database's user_version, each in its own transaction.
void migrate(Database &db);
// The schema version this build writes.
int schemaVersion();

} // namespace quillo::server

#pragma once

namespace quillo::server {

class Migrations;

// The users with their devices, and the groups with their members.
void addStoreSchema(Migrations &migrations);

} // namespace quillo::server

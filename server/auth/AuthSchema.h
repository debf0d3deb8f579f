#pragma once

namespace quillo::server {

class Migrations;

// The ids of issued session and refresh tokens.
void addAuthSchema(Migrations &migrations);

} // namespace quillo::server

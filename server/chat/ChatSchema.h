#pragma once

namespace quillo::server {

class Migrations;

// The stored channel messages.
void addChatSchema(Migrations &migrations);

} // namespace quillo::server

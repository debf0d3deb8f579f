#pragma once

namespace quillo::server {

class Migrations;

// Stored chat media, their one-time upload paths and the messages that refer to them.
void addMediaSchema(Migrations &migrations);

} // namespace quillo::server

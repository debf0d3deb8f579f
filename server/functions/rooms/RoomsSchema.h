#pragma once

namespace quillo::server {

class Migrations;

// Chat rooms with their members, and the client ids of messages sent lately.
void addRoomsSchema(Migrations &migrations);

} // namespace quillo::server

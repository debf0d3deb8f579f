#pragma once

namespace quillo::server {

class Migrations;

// The friend graph and the stored notifications.
void addSocialSchema(Migrations &migrations);

} // namespace quillo::server

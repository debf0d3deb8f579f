#pragma once

namespace quillo::server {

class Migrations;

// Sign-up records, e-mail codes and their sends, sign-in failures, inquiries and photo avatars.
void addAccountsSchema(Migrations &migrations);

} // namespace quillo::server

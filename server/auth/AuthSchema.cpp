/*
 * Registers the auth migration: a tokens table whose rows go with their user through the cascade,
 * and an index to find them by user. The users table must exist for the reference to hold.
 */
#include "auth/AuthSchema.h"

#include "store/Migrations.h"

namespace quillo::server {

void addAuthSchema(Migrations &migrations)
{
    migrations.add(QStringLiteral("auth"), {
        {.statements =
             {
                QStringLiteral(R"(CREATE TABLE tokens (
                    id TEXT PRIMARY KEY,
                    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                    kind INTEGER NOT NULL,
                    expires INTEGER NOT NULL))"),
                QStringLiteral("CREATE INDEX tokens_user ON tokens(user_id)"),
             },
         .legacyVersion = 1},
    });
}

} // namespace quillo::server

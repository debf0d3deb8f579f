/*
 * Registers the migration that creates the table of channel messages and its index.
 */
#include "chat/ChatSchema.h"

#include "store/Migrations.h"

namespace quillo::server {

void addChatSchema(Migrations &migrations)
{
    // AUTOINCREMENT keeps SQLite from reusing positions after deletes, so old cursors cannot point
    // at newer messages. The index on channel and position serves history pages and the
    // newest-position lookup without sorting.
    migrations.add(QStringLiteral("chat"), {
        {.statements =
             {
                QStringLiteral(R"(CREATE TABLE messages (
                    position INTEGER PRIMARY KEY AUTOINCREMENT,
                    id TEXT NOT NULL UNIQUE,
                    channel_id TEXT NOT NULL,
                    code INTEGER NOT NULL DEFAULT 0,
                    sender_id TEXT NOT NULL DEFAULT '',
                    username TEXT NOT NULL DEFAULT '',
                    content TEXT NOT NULL,
                    create_time INTEGER NOT NULL,
                    update_time INTEGER NOT NULL))"),
                QStringLiteral("CREATE INDEX messages_channel ON messages(channel_id, position)"),
             },
         .legacyVersion = 1},
    });
}

} // namespace quillo::server

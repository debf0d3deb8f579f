#include "functions/rooms/RoomsSchema.h"

#include "store/Migrations.h"

namespace quillo::server {

void addRoomsSchema(Migrations &migrations)
{
    migrations.add(QStringLiteral("rooms"), {
        {.statements =
             {
                // One row per chat room, keyed by its channel id. `changed_ms` moves with everything a
                // room list shows (message, title), so that a list since a time finds the room again.
                QStringLiteral(R"(CREATE TABLE rooms (
                    id TEXT PRIMARY KEY,
                    kind INTEGER NOT NULL,
                    user_one TEXT,
                    user_two TEXT,
                    title TEXT NOT NULL DEFAULT '',
                    owner_id TEXT,
                    last_seq INTEGER NOT NULL DEFAULT 0,
                    preview TEXT NOT NULL DEFAULT '',
                    last_ms INTEGER NOT NULL DEFAULT 0,
                    closed INTEGER NOT NULL DEFAULT 0,
                    create_ms INTEGER NOT NULL,
                    changed_ms INTEGER NOT NULL))"),
                // Members, present and past: a past member (active = 0) keeps the row so that their next
                // list tells them they left. `floor_position` is the last message store position before
                // they (re-)entered: history starts after it; `entered_ms` hides an older preview.
                QStringLiteral(R"(CREATE TABLE room_members (
                    room_id TEXT NOT NULL REFERENCES rooms(id) ON DELETE CASCADE,
                    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                    join_order INTEGER NOT NULL,
                    read_seq INTEGER NOT NULL DEFAULT 0,
                    floor_position INTEGER NOT NULL DEFAULT 0,
                    entered_ms INTEGER NOT NULL,
                    active INTEGER NOT NULL DEFAULT 1,
                    opened INTEGER NOT NULL DEFAULT 0,
                    changed_ms INTEGER NOT NULL,
                    PRIMARY KEY (room_id, user_id)))"),
                QStringLiteral("CREATE INDEX room_members_user ON room_members(user_id)"),
             },
         .legacyVersion = 3},
        {.statements =
             {
                // The sender's own id of each message sent lately: a resend of it is answered with the
                // stored message. Kept for a while (--sent-id-lifetime), then purged.
                QStringLiteral(R"(CREATE TABLE sent_ids (
                    sender_id TEXT NOT NULL,
                    client_id TEXT NOT NULL,
                    message_id TEXT NOT NULL,
                    create_ms INTEGER NOT NULL,
                    PRIMARY KEY (sender_id, client_id)))"),
                QStringLiteral("CREATE INDEX sent_ids_time ON sent_ids(create_ms)"),
             },
         .legacyVersion = 4},
    });
}

} // namespace quillo::server

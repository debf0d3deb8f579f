#include "functions/media/MediaSchema.h"

#include "store/Migrations.h"

namespace quillo::server {

void addMediaSchema(Migrations &migrations)
{
    migrations.add(QStringLiteral("media"), {
        {.statements =
             {
                // Stored media: photos (a full and a small picture), emoticons (shared by content hash)
                // and files. `parts` counts the parts stored; a medium is served only once all are.
                QStringLiteral(R"(CREATE TABLE media (
                    id TEXT PRIMARY KEY,
                    kind TEXT NOT NULL,
                    day TEXT NOT NULL,
                    room_id TEXT NOT NULL,
                    owner_id TEXT NOT NULL,
                    ext TEXT NOT NULL,
                    hash TEXT,
                    parts INTEGER NOT NULL DEFAULT 0,
                    create_ms INTEGER NOT NULL))"),
                QStringLiteral("CREATE INDEX media_owner ON media(owner_id, kind, create_ms)"),
                QStringLiteral("CREATE INDEX media_hash ON media(hash)"),
                // One-time upload paths; the token only as a hash.
                QStringLiteral(R"(CREATE TABLE media_uploads (
                    id TEXT PRIMARY KEY,
                    media_id TEXT NOT NULL REFERENCES media(id) ON DELETE CASCADE,
                    part TEXT NOT NULL,
                    owner_id TEXT NOT NULL,
                    token_hash BLOB NOT NULL,
                    expires_ms INTEGER NOT NULL))"),
                QStringLiteral("CREATE INDEX media_uploads_media ON media_uploads(media_id)"),
                // Which messages refer to which media: a medium goes when its last message is deleted.
                QStringLiteral(R"(CREATE TABLE media_refs (
                    media_id TEXT NOT NULL,
                    message_id TEXT NOT NULL,
                    PRIMARY KEY (media_id, message_id)))"),
                QStringLiteral("CREATE INDEX media_refs_message ON media_refs(message_id)"),
             },
         .legacyVersion = 3},
        {.statements =
             {
                // A file's name as reserved and its size as uploaded: its message must say the same.
                QStringLiteral("ALTER TABLE media ADD COLUMN name TEXT NOT NULL DEFAULT ''"),
                QStringLiteral("ALTER TABLE media ADD COLUMN size INTEGER NOT NULL DEFAULT -1"),
             },
         .legacyVersion = 4},
    });
}

} // namespace quillo::server

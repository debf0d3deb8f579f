/*
 * Registers the tables for accounts, devices, groups and memberships as the single step of the
 * "store" domain. Parents come before the tables that refer to them, and deleting a user or a
 * group cascades to its dependent rows.
 */
#include "store/StoreSchema.h"

#include "store/Migrations.h"

namespace quillo::server {

void addStoreSchema(Migrations &migrations)
{
    // legacyVersion 1 means that a database already at version 1 to 4 is taken to have these
    // tables, and only a new one (0) creates them. NOCASE makes "Mina" and "mina" the same
    // username. email may be NULL, which UNIQUE lets repeat. creator_id has no foreign key, so a
    // group outlives the account that made it.
    migrations.add(QStringLiteral("store"), {
        {.statements =
             {
                QStringLiteral(R"(CREATE TABLE users (
                    id TEXT PRIMARY KEY,
                    username TEXT NOT NULL UNIQUE COLLATE NOCASE,
                    display_name TEXT NOT NULL DEFAULT '',
                    avatar_url TEXT NOT NULL DEFAULT '',
                    lang_tag TEXT NOT NULL DEFAULT 'en',
                    location TEXT NOT NULL DEFAULT '',
                    timezone TEXT NOT NULL DEFAULT '',
                    metadata TEXT NOT NULL DEFAULT '{}',
                    email TEXT UNIQUE COLLATE NOCASE,
                    password TEXT,
                    create_time INTEGER NOT NULL,
                    update_time INTEGER NOT NULL))"),
                QStringLiteral(R"(CREATE TABLE user_devices (
                    id TEXT PRIMARY KEY,
                    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE))"),
                QStringLiteral("CREATE INDEX user_devices_user ON user_devices(user_id)"),
                QStringLiteral(R"(CREATE TABLE groups (
                    id TEXT PRIMARY KEY,
                    creator_id TEXT,
                    name TEXT NOT NULL DEFAULT '',
                    metadata TEXT NOT NULL DEFAULT '{}',
                    create_time INTEGER NOT NULL,
                    update_time INTEGER NOT NULL))"),
                QStringLiteral(R"(CREATE TABLE group_members (
                    group_id TEXT NOT NULL REFERENCES groups(id) ON DELETE CASCADE,
                    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                    state INTEGER NOT NULL,
                    update_time INTEGER NOT NULL,
                    PRIMARY KEY (group_id, user_id)))"),
                QStringLiteral("CREATE INDEX group_members_user ON group_members(user_id)"),
             },
         .legacyVersion = 1},
    });
}

} // namespace quillo::server

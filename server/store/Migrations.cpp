#include "store/Migrations.h"

#include "functions/FunctionsSchema.h"
#include "store/Database.h"

#include <QStringList>

#include <stdexcept>

namespace quillo::server {
namespace {

// Each entry is one version; never edit a shipped entry, append a new one.
const QList<QStringList> &steps()
{
    static const QList<QStringList> all = {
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
            QStringLiteral(R"(CREATE TABLE tokens (
                id TEXT PRIMARY KEY,
                user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                kind INTEGER NOT NULL,
                expires INTEGER NOT NULL))"),
            QStringLiteral("CREATE INDEX tokens_user ON tokens(user_id)"),
            QStringLiteral(R"(CREATE TABLE user_edges (
                source_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                destination_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                state INTEGER NOT NULL,
                position INTEGER NOT NULL,
                update_time INTEGER NOT NULL,
                PRIMARY KEY (source_id, destination_id)))"),
            QStringLiteral("CREATE INDEX user_edges_list ON user_edges(source_id, state, position)"),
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
            QStringLiteral(R"(CREATE TABLE notifications (
                id TEXT PRIMARY KEY,
                user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                subject TEXT NOT NULL,
                content TEXT NOT NULL,
                code INTEGER NOT NULL,
                sender_id TEXT NOT NULL DEFAULT '',
                create_time INTEGER NOT NULL))"),
            QStringLiteral("CREATE INDEX notifications_user ON notifications(user_id, create_time)"),
        },
        functionsSchema(),
        roomsSchema() + mediaSchema(),
    };
    return all;
}

} // namespace

int schemaVersion() { return int(steps().size()); }

void migrate(Database &db)
{
    QSqlQuery q = db.exec(QStringLiteral("PRAGMA user_version"));
    const int current = q.next() ? q.value(0).toInt() : 0;
    if (current > schemaVersion())
        throw std::runtime_error("the database was written by a newer quillo-server");
    for (int v = current; v < schemaVersion(); ++v) {
        Transaction tx(db);
        for (const QString &sql : steps().at(v))
            db.exec(sql);
        db.exec(QStringLiteral("PRAGMA user_version=%1").arg(v + 1));
        tx.commit();
    }
}

} // namespace quillo::server

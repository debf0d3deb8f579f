/*
 * Registers the tables and indexes behind the friend graph and the stored notifications as the
 * "social" migration.
 */
#include "social/SocialSchema.h"

#include "store/Migrations.h"

namespace quillo::server {

void addSocialSchema(Migrations &migrations)
{
    // The primary key on both ids is what the upsert in Friends::put() conflicts on, and
    // user_edges_list matches the filter and order of Friends::list(). Deleting a user cascades to
    // edges at either end and to their own inbox, which relies on foreign_keys=ON. sender_id has
    // no reference, so notifications a deleted user sent remain until Notifier::forgetSentBy()
    // removes them.
    migrations.add(QStringLiteral("social"), {
        {.statements =
             {
                QStringLiteral(R"(CREATE TABLE user_edges (
                    source_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                    destination_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                    state INTEGER NOT NULL,
                    position INTEGER NOT NULL,
                    update_time INTEGER NOT NULL,
                    PRIMARY KEY (source_id, destination_id)))"),
                QStringLiteral("CREATE INDEX user_edges_list ON user_edges(source_id, state, position)"),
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
         .legacyVersion = 1},
    });
}

} // namespace quillo::server

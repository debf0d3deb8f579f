#include "functions/accounts/AccountsSchema.h"

#include "store/Migrations.h"

namespace quillo::server {

void addAccountsSchema(Migrations &migrations)
{
    migrations.add(QStringLiteral("accounts"), {
        {.statements =
             {
                // Sign-up data beside the user record; the birth date only sealed, the referrer by id.
                QStringLiteral(R"(CREATE TABLE members (
                    user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
                    country TEXT NOT NULL,
                    birth_sealed BLOB NOT NULL,
                    referrer_id TEXT REFERENCES users(id) ON DELETE SET NULL,
                    joined_ms INTEGER NOT NULL,
                    desktop_active_ms INTEGER NOT NULL DEFAULT 0))"),
                // Guest sessions that already completed a sign-up.
                QStringLiteral(R"(CREATE TABLE signup_sessions (
                    token_id TEXT PRIMARY KEY,
                    expires_ms INTEGER NOT NULL))"),
                // E-mail codes by keyed hash of the address; the code itself only as a keyed hash.
                QStringLiteral(R"(CREATE TABLE email_codes (
                    address_hash BLOB NOT NULL,
                    purpose TEXT NOT NULL,
                    code_hash BLOB NOT NULL,
                    expires_ms INTEGER NOT NULL,
                    tries INTEGER NOT NULL DEFAULT 0,
                    verified INTEGER NOT NULL DEFAULT 0,
                    PRIMARY KEY (address_hash, purpose)))"),
                QStringLiteral(R"(CREATE TABLE mail_sends (
                    address_hash BLOB NOT NULL,
                    sent_ms INTEGER NOT NULL))"),
                QStringLiteral("CREATE INDEX mail_sends_address ON mail_sends(address_hash, sent_ms)"),
                QStringLiteral(R"(CREATE TABLE login_failures (
                    user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
                    failures INTEGER NOT NULL,
                    locked_until_ms INTEGER NOT NULL DEFAULT 0))"),
                QStringLiteral(R"(CREATE TABLE inquiries (
                    id TEXT PRIMARY KEY,
                    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                    body TEXT NOT NULL,
                    app_version TEXT NOT NULL,
                    create_ms INTEGER NOT NULL))"),
                QStringLiteral("CREATE INDEX inquiries_user ON inquiries(user_id)"),
                // Photo avatars: reserved with a one-time upload token (kept as a hash), then stored.
                QStringLiteral(R"(CREATE TABLE avatar_uploads (
                    id TEXT PRIMARY KEY,
                    owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                    token_hash BLOB,
                    stored INTEGER NOT NULL DEFAULT 0,
                    removed INTEGER NOT NULL DEFAULT 0,
                    create_ms INTEGER NOT NULL))"),
                QStringLiteral("CREATE INDEX avatar_uploads_owner ON avatar_uploads(owner_id, create_ms)"),
             },
         .legacyVersion = 2},
        // Sign-in failures are counted per account and address in memory now.
        {.statements = {QStringLiteral("DROP TABLE login_failures")}},
        // A stored picture's size: its owner's share of the storage.
        {.statements = {QStringLiteral("ALTER TABLE avatar_uploads ADD COLUMN size INTEGER NOT NULL DEFAULT 0")}},
    });
}

} // namespace quillo::server

// The module's own tables beside Nakama's, created when the module starts. One string without
// parameters runs as one implicit transaction; the version row says which schema the data has.
namespace schema {
    export const version = 3;

    const tables = `
CREATE TABLE IF NOT EXISTS quillo_meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL);
-- Sign-up data beside Nakama's user record; the birth date only sealed, the referrer by id.
CREATE TABLE IF NOT EXISTS quillo_members (
    user_id UUID PRIMARY KEY,
    country TEXT NOT NULL,
    birth_sealed TEXT NOT NULL,
    referrer_id UUID,
    joined_ms BIGINT NOT NULL,
    desktop_active_ms BIGINT NOT NULL DEFAULT 0);
-- Guest sessions (by a hash of their token) that already completed a sign-up.
CREATE TABLE IF NOT EXISTS quillo_signup_sessions (
    token_hash TEXT PRIMARY KEY,
    expires_ms BIGINT NOT NULL);
-- E-mail codes by keyed hash of the address; the code itself only as a keyed hash.
CREATE TABLE IF NOT EXISTS quillo_email_codes (
    address_hash TEXT NOT NULL,
    purpose TEXT NOT NULL,
    code_hash TEXT NOT NULL,
    expires_ms BIGINT NOT NULL,
    tries INTEGER NOT NULL DEFAULT 0,
    verified BOOLEAN NOT NULL DEFAULT FALSE,
    PRIMARY KEY (address_hash, purpose));
-- The times of the mails to an address in the last day; the row serialises concurrent requests.
CREATE TABLE IF NOT EXISTS quillo_mail_sends (
    address_hash TEXT PRIMARY KEY,
    times BIGINT[] NOT NULL);
CREATE TABLE IF NOT EXISTS quillo_login_failures (
    user_id UUID PRIMARY KEY,
    failures INTEGER NOT NULL,
    locked_until_ms BIGINT NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS quillo_inquiries (
    id TEXT PRIMARY KEY,
    user_id UUID NOT NULL,
    body TEXT NOT NULL,
    app_version TEXT NOT NULL,
    create_ms BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS quillo_inquiries_user ON quillo_inquiries (user_id);
-- Photo avatars reserved for an upload; the gateway stores the picture.
CREATE TABLE IF NOT EXISTS quillo_avatar_uploads (
    id TEXT PRIMARY KEY,
    owner_id UUID NOT NULL,
    stored BOOLEAN NOT NULL DEFAULT FALSE,
    removed BOOLEAN NOT NULL DEFAULT FALSE,
    create_ms BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS quillo_avatar_uploads_owner ON quillo_avatar_uploads (owner_id, create_ms);
-- One row per chat room, keyed by its channel id. changed_ms moves with everything a room list
-- shows, so that a list since a time finds the room again.
CREATE TABLE IF NOT EXISTS quillo_rooms (
    id TEXT PRIMARY KEY,
    kind INTEGER NOT NULL,
    user_one UUID,
    user_two UUID,
    group_id UUID,
    title TEXT NOT NULL DEFAULT '',
    owner_id UUID,
    last_seq BIGINT NOT NULL DEFAULT 0,
    preview TEXT NOT NULL DEFAULT '',
    last_ms BIGINT NOT NULL DEFAULT 0,
    closed BOOLEAN NOT NULL DEFAULT FALSE,
    create_ms BIGINT NOT NULL,
    changed_ms BIGINT NOT NULL);
-- Members, present and past: a past member keeps the row so that their next list tells them they
-- left. floor_ms is when they (re-)entered: their history starts there.
CREATE TABLE IF NOT EXISTS quillo_room_members (
    room_id TEXT NOT NULL REFERENCES quillo_rooms (id) ON DELETE CASCADE,
    user_id UUID NOT NULL,
    join_order BIGINT NOT NULL,
    read_seq BIGINT NOT NULL DEFAULT 0,
    floor_ms BIGINT NOT NULL DEFAULT 0,
    entered_ms BIGINT NOT NULL,
    active BOOLEAN NOT NULL DEFAULT TRUE,
    opened BOOLEAN NOT NULL DEFAULT FALSE,
    changed_ms BIGINT NOT NULL,
    PRIMARY KEY (room_id, user_id));
CREATE INDEX IF NOT EXISTS quillo_room_members_user ON quillo_room_members (user_id);
-- Chat media reserved for uploads to the gateway: photos (two parts), emoticons (shared by
-- content hash) and files. complete is learnt from the gateway.
CREATE TABLE IF NOT EXISTS quillo_media (
    id TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    day TEXT NOT NULL,
    room_id TEXT NOT NULL,
    owner_id UUID NOT NULL,
    ext TEXT NOT NULL,
    hash TEXT,
    complete BOOLEAN NOT NULL DEFAULT FALSE,
    create_ms BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS quillo_media_owner ON quillo_media (owner_id, kind, create_ms);
CREATE INDEX IF NOT EXISTS quillo_media_hash ON quillo_media (hash);
CREATE INDEX IF NOT EXISTS quillo_media_room ON quillo_media (room_id);
-- Which messages (room and sequence number) show which media: a medium goes with its last one.
CREATE TABLE IF NOT EXISTS quillo_media_refs (
    media_id TEXT NOT NULL REFERENCES quillo_media (id) ON DELETE CASCADE,
    room_id TEXT NOT NULL,
    seq BIGINT NOT NULL,
    PRIMARY KEY (media_id, room_id, seq));
CREATE INDEX IF NOT EXISTS quillo_media_refs_message ON quillo_media_refs (room_id, seq);
-- Since schema 2: a file's name as reserved and its size as uploaded (-1 until the gateway said),
-- which its message must carry.
ALTER TABLE quillo_media ADD COLUMN IF NOT EXISTS name TEXT NOT NULL DEFAULT '';
ALTER TABLE quillo_media ADD COLUMN IF NOT EXISTS size BIGINT NOT NULL DEFAULT -1;
-- The sender's own ids of the messages sent lately, each claimed by the session that sends it
-- before the message is numbered: a resend is answered from here instead of being stored again.
CREATE TABLE IF NOT EXISTS quillo_sent_ids (
    sender_id UUID NOT NULL,
    client_id TEXT NOT NULL,
    room_id TEXT NOT NULL,
    session_id TEXT NOT NULL,
    seq BIGINT,
    create_ms BIGINT NOT NULL,
    PRIMARY KEY (sender_id, client_id));
CREATE INDEX IF NOT EXISTS quillo_sent_ids_time ON quillo_sent_ids (create_ms);
-- Since schema 3: what each account may still send at once, as of at_ms (see sendrate).
CREATE TABLE IF NOT EXISTS quillo_send_buckets (
    user_id UUID PRIMARY KEY,
    messages DOUBLE PRECISION NOT NULL,
    bytes DOUBLE PRECISION NOT NULL,
    at_ms BIGINT NOT NULL);
INSERT INTO quillo_meta (key, value) VALUES ('housekeeping', '0') ON CONFLICT (key) DO NOTHING;
`;

    export function ensure(nk: nkruntime.Nakama): void {
        nk.sqlExec(tables);
        const row = sql.one(nk, "SELECT value FROM quillo_meta WHERE key = 'schema'");
        const stored = row ? Number(sql.str(row, 'value')) : 0;
        if (stored > version)
            throw new Error('the database holds schema ' + stored + ' of a newer module; this module knows ' + version);
        if (stored < version)
            sql.exec(nk, "INSERT INTO quillo_meta (key, value) VALUES ('schema', $1) ON CONFLICT (key) DO UPDATE SET value = $1",
                     [String(version)]);
    }
}

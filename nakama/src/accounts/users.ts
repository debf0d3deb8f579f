// Nakama's user records as the functions read them. The profile lives there as the clients read
// users: nickname as display_name, the avatar code as avatar_url, and bubble, status and
// statusIcon in the metadata.
interface UserRecord {
    id: string;
    username: string;
    displayName: string;
    avatarUrl: string;
    metadata: { [key: string]: unknown };
    email: string;
}

namespace users {
    const columns = "id::text AS id, username, COALESCE(display_name, '') AS display_name, "
        + "COALESCE(avatar_url, '') AS avatar_url, metadata::text AS metadata, COALESCE(email, '') AS email";

    function record(row: nkruntime.SqlRow): UserRecord {
        let metadata: { [key: string]: unknown } = {};
        try {
            const m = JSON.parse(sql.str(row, 'metadata'));
            if (m && typeof m === 'object' && !Array.isArray(m))
                metadata = m;
        } catch (e) {
            // a record without readable metadata shows the defaults
        }
        return {
            id: sql.str(row, 'id'),
            username: sql.str(row, 'username'),
            displayName: sql.str(row, 'display_name'),
            avatarUrl: sql.str(row, 'avatar_url'),
            metadata: metadata,
            email: sql.str(row, 'email'),
        };
    }

    export function byId(nk: nkruntime.Nakama, id: string): UserRecord | null {
        if (!rules.isUuid(id))
            return null;
        const row = sql.one(nk, 'SELECT ' + columns + ' FROM users WHERE id = $1::uuid', [id]);
        return row ? record(row) : null;
    }

    export function byIds(nk: nkruntime.Nakama, ids: string[]): UserRecord[] {
        if (ids.length === 0)
            return [];
        return sql.rows(nk, 'SELECT ' + columns + ' FROM users WHERE id = ANY($1::uuid[])', [ids]).map(record);
    }

    export function byEmail(nk: nkruntime.Nakama, address: string): UserRecord | null {
        const row = sql.one(nk, 'SELECT ' + columns + ' FROM users WHERE email = $1', [address]);
        return row ? record(row) : null;
    }

    export function byUsername(nk: nkruntime.Nakama, username: string): UserRecord | null {
        const row = sql.one(nk, 'SELECT ' + columns + ' FROM users WHERE username = $1', [username]);
        return row ? record(row) : null;
    }

    export function usernameTaken(nk: nkruntime.Nakama, username: string): boolean {
        return sql.one(nk, 'SELECT 1 AS x FROM users WHERE username = $1', [username]) !== null;
    }

    function metaText(u: UserRecord, key: string): string {
        const v = u.metadata[key];
        return typeof v === 'string' ? v : '';
    }

    // The card: username, name, avatar, bubble, status, statusIcon (each text).
    export function card(u: UserRecord): { [key: string]: string } {
        const o: { [key: string]: string } = {
            username: u.username,
            name: u.displayName === '' ? u.username : u.displayName,
            avatar: u.avatarUrl,
            status: metaText(u, 'status'),
            statusIcon: metaText(u, 'statusIcon'),
        };
        // Without a colour the key stays out, so that the reader's default applies.
        if (metaText(u, 'bubble') !== '')
            o.bubble = metaText(u, 'bubble');
        return o;
    }

    export function isMember(nk: nkruntime.Nakama, userId: string): boolean {
        return rules.isUuid(userId)
            && sql.one(nk, 'SELECT 1 AS x FROM quillo_members WHERE user_id = $1::uuid', [userId]) !== null;
    }

    // SIGNUP_REQUIRED for a guest (device) session.
    export function requireMember(nk: nkruntime.Nakama, userId: string): void {
        if (!isMember(nk, userId))
            refuse('SIGNUP_REQUIRED', Grpc.PermissionDenied);
    }

    // Ends every session of the user and closes the user's realtime sockets. Nakama 3.15 cannot end
    // all sessions but one, so the caller's own ends too (the app signs in again anyway).
    export function endSessions(nk: nkruntime.Nakama, logger: nkruntime.Logger, userId: string): void {
        try {
            nk.sessionLogout(userId);
        } catch (e) {
            logger.warn('sessions of a user not ended: %s', describe(e));
        }
        for (const p of nk.streamUserList({ mode: 0, subject: userId }))
            nk.sessionDisconnect(p.sessionId);
    }
}

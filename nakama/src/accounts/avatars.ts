// Photo avatars. A reservation gives an id and a one-time upload path to the gateway (signed, bound
// to the user, expiring); the gateway stores the JPEG as /avatars/<id>.jpg. Reservations per user
// are limited per day.
namespace avatars {
    const dayMs = 24 * 60 * 60 * 1000;

    export function isId(s: string): boolean {
        return /^[0-9a-f]{32}$/.test(s);
    }

    // AVATAR_DAY_LIMIT past the daily number.
    export function reserve(nk: nkruntime.Nakama, s: Settings, ownerId: string): { id: string; url: string } {
        const now = nowMs();
        const row = sql.one(nk, 'SELECT count(*) AS n FROM quillo_avatar_uploads WHERE owner_id = $1::uuid AND create_ms > $2',
                            [ownerId, now - dayMs]);
        if (sql.num(row, 'n') >= s.avatarDayLimit)
            refuse('AVATAR_DAY_LIMIT', Grpc.FailedPrecondition);
        const id = crypto.randomHex(nk, 32);
        sql.exec(nk, 'INSERT INTO quillo_avatar_uploads (id, owner_id, create_ms) VALUES ($1, $2::uuid, $3)', [id, ownerId, now]);
        const url = gateway.uploadPath(nk, s, '/upload/avatars/' + id,
                                       { u: ownerId, k: 'avatar', l: s.avatarMaxBytes, e: now + s.uploadPathLifetimeSec * 1000 });
        return { id: id, url: url };
    }

    // A stored picture of `ownerId` that "p:<id>" may name; whether it is stored, the gateway knows.
    export function isUsable(nk: nkruntime.Nakama, s: Settings, logger: nkruntime.Logger, id: string, ownerId: string): boolean {
        if (!isId(id))
            return false;
        const row = sql.one(nk, 'SELECT stored FROM quillo_avatar_uploads WHERE id = $1 AND owner_id = $2::uuid AND NOT removed',
                            [id, ownerId]);
        if (!row)
            return false;
        if (sql.bool(row, 'stored'))
            return true;
        if (gateway.storedAvatars(nk, s, logger, [id]).indexOf(id) < 0)
            return false;
        sql.exec(nk, 'UPDATE quillo_avatar_uploads SET stored = TRUE WHERE id = $1', [id]);
        return true;
    }

    export function transfer(nk: nkruntime.Nakama, id: string, newOwnerId: string): void {
        sql.exec(nk, 'UPDATE quillo_avatar_uploads SET owner_id = $1::uuid WHERE id = $2', [newOwnerId, id]);
    }

    // Drops the picture (when no longer the owner's avatar); the reservation row stays for the limit.
    export function remove(nk: nkruntime.Nakama, s: Settings, logger: nkruntime.Logger, id: string): void {
        sql.exec(nk, 'UPDATE quillo_avatar_uploads SET removed = TRUE WHERE id = $1', [id]);
        gateway.remove(nk, s, logger, [], [id]);
    }

    // Every picture of the user: the rows go, the ids are returned for the gateway.
    export function forgetOwner(nk: nkruntime.Nakama, ownerId: string): string[] {
        return sql.rows(nk, 'DELETE FROM quillo_avatar_uploads WHERE owner_id = $1::uuid RETURNING id', [ownerId])
            .map((r) => sql.str(r, 'id'));
    }

    // Paths never used expire; their rows stay a day for the daily limit, then go.
    export function purge(nk: nkruntime.Nakama): void {
        sql.exec(nk, 'DELETE FROM quillo_avatar_uploads WHERE (NOT stored OR removed) AND create_ms <= $1', [nowMs() - dayMs]);
    }
}

// Chat media: photos (a full and a small picture), emoticons (shared by content hash) and files,
// reserved here and stored by the gateway under one-time upload paths signed for the user, the
// kind, the size limit and an expiry. File names come from ids made here, never from the client.
interface Medium {
    id: string;
    kind: string;   // "photo", "emoticon", "file"
    day: string;
    roomId: string;
    ext: string;
    name: string;   // files: the name the upload was reserved for
    size: number;   // bytes stored, -1 until the gateway said
    complete: boolean;
}

namespace media {
    const dayMs = 24 * 60 * 60 * 1000;

    function limitOf(s: Settings, kind: string): number {
        return kind === 'photo' ? s.photoMaxBytes : kind === 'emoticon' ? s.emoticonMaxBytes : s.fileMaxBytes;
    }

    function dayOf(ms: number): string {
        return rules.ymd(new Date(ms)).replace(/-/g, '');
    }

    export function forGateway(m: Medium): gateway.Medium {
        return { id: m.id, kind: m.kind, day: m.day, ext: m.ext };
    }

    function record(row: nkruntime.SqlRow): Medium {
        return { id: sql.str(row, 'id'), kind: sql.str(row, 'kind'), day: sql.str(row, 'day'),
                 roomId: sql.str(row, 'room_id'), ext: sql.str(row, 'ext'), name: sql.str(row, 'name'),
                 size: sql.num(row, 'size'), complete: sql.bool(row, 'complete') };
    }

    const columns = 'id, kind, day, room_id, ext, name, size, complete';

    function reserve(c: Call, kind: string, roomId: string, ext: string, hash: string, parts: string[], name?: string):
        { [key: string]: unknown } {
        const now = nowMs();
        const id = crypto.randomHex(c.nk, 32);
        const day = dayOf(now);
        sql.exec(c.nk, 'INSERT INTO quillo_media (id, kind, day, room_id, owner_id, ext, hash, name, create_ms) '
                       + 'VALUES ($1, $2, $3, $4, $5::uuid, $6, $7, $8, $9)',
                 [id, kind, day, roomId, c.userId, ext, hash === '' ? null : hash, name || '', now]);
        const out: { [key: string]: unknown } = { id: id, day: day };
        for (const part of parts) {
            const claims: { [key: string]: unknown } = { u: c.userId, k: kind, d: day, x: ext, l: limitOf(c.settings, kind),
                                                         e: now + c.settings.uploadPathLifetimeSec * 1000 };
            if (hash !== '')
                claims.h = hash;
            out[part === 'main' ? 'url' : part] = gateway.uploadPath(c.nk, c.settings, '/upload/media/' + id + '/' + part, claims);
        }
        return out;
    }

    function requireOn(s: Settings): void {
        if (!s.mediaOn)
            refuse('MEDIA_OFF', Grpc.FailedPrecondition);
    }

    // MEDIA_OFF, MEDIA_DAY_LIMIT; the room is checked by the caller.
    export function reservePhoto(c: Call, roomId: string): { [key: string]: unknown } {
        requireOn(c.settings);
        const row = sql.one(c.nk, "SELECT count(*) AS n FROM quillo_media WHERE owner_id = $1::uuid AND kind = 'photo' "
                                  + 'AND create_ms > $2', [c.userId, nowMs() - dayMs]);
        if (sql.num(row, 'n') >= c.settings.photoDayLimit)
            refuse('MEDIA_DAY_LIMIT', Grpc.FailedPrecondition);
        return reserve(c, 'photo', roomId, 'jpg', '', ['thumb', 'full']);
    }

    export function reserveEmoticon(c: Call, roomId: string, ext: string, hash: string): { [key: string]: unknown } {
        requireOn(c.settings);
        const known = sql.rows(c.nk, "SELECT " + columns + " FROM quillo_media WHERE hash = $1 AND kind = 'emoticon' "
                                     + 'AND ext = $2 ORDER BY create_ms LIMIT 4', [hash, ext]).map(record);
        const done = known.filter((m) => m.complete);
        if (done.length === 0) {
            const stored = gateway.storedMedia(c.nk, c.settings, c.logger, known.map(forGateway));
            for (const m of known)
                if (Object.prototype.hasOwnProperty.call(stored, m.id)) {
                    markComplete(c.nk, m, stored[m.id]);
                    done.push(m);
                }
        }
        if (done.length > 0)
            return { id: done[0].id, day: done[0].day, reuse: true };
        const out = reserve(c, 'emoticon', roomId, ext, hash, ['main']);
        out.reuse = false;
        return out;
    }

    // `name` checked by the caller; the file's message must carry it.
    export function reserveFile(c: Call, roomId: string, name: string): { [key: string]: unknown } {
        requireOn(c.settings);
        return reserve(c, 'file', roomId, 'dat', '', ['main'], name);
    }

    export function find(nk: nkruntime.Nakama, id: string): Medium | null {
        if (!/^[0-9a-f]{32}$/.test(id))
            return null;
        const row = sql.one(nk, 'SELECT ' + columns + ' FROM quillo_media WHERE id = $1', [id]);
        return row ? record(row) : null;
    }

    // Stored files never change (each upload path takes one body): what the gateway said holds.
    function markComplete(nk: nkruntime.Nakama, m: Medium, size: number): void {
        sql.exec(nk, 'UPDATE quillo_media SET complete = TRUE, size = $2 WHERE id = $1', [m.id, size]);
        m.complete = true;
        m.size = size;
    }

    // Whether all parts of the medium are stored, with their size: remembered once the gateway
    // said so (a file completed before sizes were kept is asked about again).
    export function isComplete(c: Call, m: Medium): boolean {
        if (m.complete && (m.kind !== 'file' || m.size >= 0))
            return true;
        const stored = gateway.storedMedia(c.nk, c.settings, c.logger, [forGateway(m)]);
        if (!Object.prototype.hasOwnProperty.call(stored, m.id))
            return false;
        markComplete(c.nk, m, stored[m.id]);
        return true;
    }

    export function addRef(nk: nkruntime.Nakama, mediaId: string, roomId: string, seq: number): void {
        sql.exec(nk, 'INSERT INTO quillo_media_refs (media_id, room_id, seq) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING',
                 [mediaId, roomId, seq]);
    }

    // Forgets the references of the room's messages (all of them, or the one numbered `seq`); the
    // media no longer referred to are dropped and returned for the gateway to remove.
    export function dropRefs(nk: nkruntime.Nakama, roomId: string, seq: number | null): gateway.Medium[] {
        const gone = seq === null
            ? sql.rows(nk, 'DELETE FROM quillo_media_refs WHERE room_id = $1 RETURNING media_id', [roomId])
            : sql.rows(nk, 'DELETE FROM quillo_media_refs WHERE room_id = $1 AND seq = $2 RETURNING media_id', [roomId, seq]);
        const ids = gone.map((r) => sql.str(r, 'media_id')).filter((id, i, all) => all.indexOf(id) === i);
        if (ids.length === 0)
            return [];
        return sql.rows(nk, 'DELETE FROM quillo_media m WHERE id = ANY($1::text[]) AND NOT EXISTS '
                            + '(SELECT 1 FROM quillo_media_refs r WHERE r.media_id = m.id) RETURNING ' + columns, [ids])
            .map(record).map(forGateway);
    }

    // Every medium reserved for the room but the emoticons, which other rooms may show.
    export function dropRoom(nk: nkruntime.Nakama, roomId: string): gateway.Medium[] {
        return sql.rows(nk, "DELETE FROM quillo_media WHERE room_id = $1 AND kind <> 'emoticon' RETURNING " + columns, [roomId])
            .map(record).map(forGateway);
    }

    // Photos and files past their keeping time, reservations never completed, emoticons no message
    // refers to.
    export function purge(c: Call): void {
        const now = nowMs();
        const lifetime = c.settings.uploadPathLifetimeSec * 1000;
        const gone = sql.rows(c.nk, "DELETE FROM quillo_media m WHERE (kind <> 'emoticon' AND create_ms <= $1) "
                                    + "OR (kind = 'emoticon' AND create_ms <= $2 AND NOT EXISTS "
                                    + '(SELECT 1 FROM quillo_media_refs r WHERE r.media_id = m.id)) '
                                    + 'OR (NOT complete AND create_ms <= $3 AND NOT EXISTS '
                                    + '(SELECT 1 FROM quillo_media_refs r WHERE r.media_id = m.id)) RETURNING ' + columns,
                              [now - c.settings.mediaKeepSec * 1000, now - dayMs - lifetime, now - lifetime]);
        gateway.remove(c.nk, c.settings, c.logger, gone.map(record).map(forGateway), []);
    }

    export function upload(c: Call): string {
        const p = new Payload(c.payload, ['roomId', 'kind', 'ext', 'hash', 'name'], ['roomId', 'kind']);
        const kind = p.text('kind');
        const ext = p.text('ext');
        const hash = p.text('hash');
        const name = p.text('name');
        // Only the keys of the kind; everything checked before anything is written.
        if (kind === 'photo') {
            if (p.has('ext') || p.has('hash') || p.has('name'))
                badRequest();
        } else if (kind === 'emoticon') {
            if (p.has('name') || !/^[0-9a-f]{64}$/.test(hash))
                badRequest();
            if (['png', 'gif', 'webp', 'jpg'].indexOf(ext) < 0)
                refuse('BAD_FILE_TYPE');
        } else if (kind === 'file') {
            if (p.has('ext') || p.has('hash') || text.trimmed(name) === '' || name.length > 255
                || text.hasUnsafeCharacters(name))
                badRequest();
            if (messages.isExecutableName(name))
                refuse('BAD_FILE_TYPE');
        } else {
            badRequest();
        }
        users.requireMember(c.nk, c.userId);
        const room = rooms.memberRoom(c, p.text('roomId'));
        if (kind === 'photo')
            return answer(reservePhoto(c, room.id));
        if (kind === 'emoticon')
            return answer(reserveEmoticon(c, room.id, ext, hash));
        return answer(reserveFile(c, room.id, name));
    }
}

// A message's client id makes a resend harmless: the session that sends it claims the id before
// the message is numbered, and a later send under the same id is answered from the claim.
// Nakama's before hook cannot answer a send with the stored message's acknowledgement, so a resend
// of a stored message is refused with "ALREADY_SENT:<message id>:<time in seconds>", which the
// client takes as its acknowledgement. While the claiming session may still be storing the first
// send, the hook waits for it a little, then answers STILL_SENDING (the client tries again later).
// A claim whose session is gone without its message being stored (Nakama died between the hook
// and its store) is taken over by the resend.
namespace resends {
    const pollMs = 100;
    const waitMs = 3000;
    // A session's presence goes while its last request may still be finishing: a claim of a
    // session seen gone is taken over only when it stays unstored this long.
    const goneGraceMs = 500;

    export interface Claim {
        roomId: string;
        sessionId: string;
        seq: string;     // "" until numbered
        createMs: number;
    }

    // Claims made before this are past their lifetime.
    export function oldest(c: Call): number {
        return nowMs() - c.settings.sentIdLifetimeSec * 1000;
    }

    // The client id a message's content gives, or "" (the content checks judge its form).
    export function idIn(content: { [key: string]: unknown }): string {
        return typeof content.clientId === 'string' ? content.clientId : '';
    }

    // The columns of a claim joined as "s" to a query; claimIn reads them back.
    export const claimColumns = 's.room_id AS claim_room, s.session_id AS claim_session, s.seq AS claim_seq, '
        + 's.create_ms AS claim_ms';

    export function claimIn(row: nkruntime.SqlRow | null): Claim | null {
        if (!row || sql.str(row, 'claim_room') === '')
            return null;
        return { roomId: sql.str(row, 'claim_room'), sessionId: sql.str(row, 'claim_session'),
                 seq: sql.str(row, 'claim_seq'), createMs: sql.num(row, 'claim_ms') };
    }

    function read(c: Call, clientId: string): Claim | null {
        return claimIn(sql.one(c.nk, 'SELECT ' + claimColumns + ' FROM quillo_sent_ids s '
                                     + 'WHERE s.sender_id = $1::uuid AND s.client_id = $2 AND s.create_ms > $3',
                               [c.userId, clientId, oldest(c)]));
    }

    // The stored message of the claim: found by its client id, or by its number once a deletion
    // for everyone left only that.
    function stored(c: Call, ch: ChannelRef, claim: Claim, clientId: string): nkruntime.SqlRow | null {
        const w = channels.where(ch, 1);
        return sql.one(c.nk, 'SELECT id::text AS id, floor(extract(epoch FROM create_time))::bigint AS t FROM message '
                             + 'WHERE ' + w.sql + ' AND sender_id = $5::uuid AND create_time >= to_timestamp($6) '
                             + "AND (content->>'clientId' = $7 OR content->>'seq' = $8) LIMIT 1",
                       w.args.concat([c.userId, Math.floor(claim.createMs / 1000) - 1, clientId, claim.seq]));
    }

    // Whether another session that may still be storing its send holds the claim; this very
    // session handles one request at a time, so its own earlier send is over.
    function heldByLiveSession(c: Call, claim: Claim): boolean {
        if (claim.sessionId === (c.ctx.sessionId || ''))
            return false;
        return c.nk.streamUserList({ mode: 0, subject: c.userId }).some((p) => p.sessionId === claim.sessionId);
    }

    function pause(c: Call): void {
        sql.exec(c.nk, 'SELECT pg_sleep($1)', [pollMs / 1000]);
    }

    // Before a send is judged: refuses a resend of a stored message (ALREADY_SENT) or of one still
    // being stored (STILL_SENDING); the same id in another room is BAD_REQUEST. Otherwise gives
    // the claim of an earlier send that was never stored (to be taken over), or null.
    // `known` is the claim as the room's lookup found it, or undefined to read it here.
    export function screen(c: Call, ch: ChannelRef, clientId: string, known?: Claim | null): Claim | null {
        const until = nowMs() + waitMs;
        let goneSince = 0;
        for (let first = true; ; first = false) {
            const claim = first && known !== undefined ? known : read(c, clientId);
            if (!claim)
                return null;
            // One id names one message, in one room.
            if (claim.roomId !== ch.id)
                badRequest();
            const live = heldByLiveSession(c, claim);
            const message = stored(c, ch, claim, clientId);
            if (message)
                refuse('ALREADY_SENT:' + sql.str(message, 'id') + ':' + sql.str(message, 't'), Grpc.AlreadyExists);
            const now = nowMs();
            if (!live) {
                if (claim.sessionId === (c.ctx.sessionId || ''))
                    return claim;
                if (goneSince === 0)
                    goneSince = now;
                else if (now - goneSince >= goneGraceMs)
                    return claim;
            } else {
                goneSince = 0;
            }
            if (now >= until)
                refuse('STILL_SENDING', Grpc.Unavailable);
            pause(c);
        }
    }

    // Claims the id for this session's send, taking over `stale` (see screen) or a claim past its
    // lifetime; false when another send claimed it first.
    export function claim(c: Call, ch: ChannelRef, clientId: string, stale: Claim | null): boolean {
        const now = nowMs();
        return sql.one(c.nk, 'INSERT INTO quillo_sent_ids (sender_id, client_id, room_id, session_id, seq, create_ms) '
                             + 'VALUES ($1::uuid, $2, $3, $4, NULL, $5) ON CONFLICT (sender_id, client_id) DO UPDATE '
                             + 'SET room_id = EXCLUDED.room_id, session_id = EXCLUDED.session_id, seq = NULL, '
                             + 'create_ms = EXCLUDED.create_ms WHERE quillo_sent_ids.create_ms <= $6 '
                             + 'OR (quillo_sent_ids.session_id = $7 AND quillo_sent_ids.create_ms = $8) RETURNING 1 AS x',
                       [c.userId, clientId, ch.id, c.ctx.sessionId || '', now, oldest(c),
                        stale ? stale.sessionId : '', stale ? stale.createMs : -1]) !== null;
    }

    // Gives up this session's claim of a send refused before it was numbered.
    export function release(c: Call, clientId: string): void {
        sql.exec(c.nk, 'DELETE FROM quillo_sent_ids WHERE sender_id = $1::uuid AND client_id = $2 AND session_id = $3 '
                       + 'AND seq IS NULL', [c.userId, clientId, c.ctx.sessionId || '']);
    }

    export function purge(c: Call): void {
        sql.exec(c.nk, 'DELETE FROM quillo_sent_ids WHERE create_ms <= $1', [oldest(c)]);
    }
}

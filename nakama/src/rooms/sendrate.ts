// How fast one account may send: as quillo-server's SendLimiter, a token bucket of messages and
// one of bytes, a burst that refills at a steady rate. The bucket is a row, since the runtime's
// VMs share nothing else, taken in one statement that locks only the sender's own row. There is
// no bucket per client address here: behind the front every client has the front's address, and
// one row for all would make every send wait for every other.
namespace sendRate {
    // TOO_FAST once the sender has used up the burst.
    export function take(c: Call, content: string): void {
        const s = c.settings;
        const need = Math.min(text.utf8Bytes(content), s.sendBurstBytes);
        const messages = 'LEAST($2::float8, q.messages + GREATEST($7::bigint - q.at_ms, 0) * $4::float8)';
        const bytes = 'LEAST($3::float8, q.bytes + GREATEST($7::bigint - q.at_ms, 0) * $5::float8)';
        const taken = sql.one(c.nk,
            'INSERT INTO quillo_send_buckets AS q (user_id, messages, bytes, at_ms) '
            + 'VALUES ($1::uuid, $2::float8 - 1, $3::float8 - $6::float8, $7::bigint) ON CONFLICT (user_id) DO UPDATE '
            + 'SET messages = ' + messages + ' - 1, bytes = ' + bytes + ' - $6::float8, at_ms = $7::bigint '
            + 'WHERE ' + messages + ' >= 1 AND ' + bytes + ' >= $6::float8 RETURNING q.user_id',
            [c.userId, s.sendBurst, s.sendBurstBytes, s.sendPerSecond / 1000, s.sendBytesPerSecond / 1000, need, nowMs()]);
        if (!taken)
            refuse('TOO_FAST', Grpc.ResourceExhausted);
    }

    // Buckets that have filled up again hold nothing worth keeping.
    export function purge(c: Call): void {
        const s = c.settings;
        const fullAfterMs = 1000 * Math.ceil(Math.max(s.sendBurst / s.sendPerSecond, s.sendBurstBytes / s.sendBytesPerSecond));
        sql.exec(c.nk, 'DELETE FROM quillo_send_buckets WHERE at_ms <= $1', [nowMs() - fullAfterMs]);
    }
}

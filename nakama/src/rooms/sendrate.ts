// How fast one account, and one client address, may send: as quillo-server's SendLimiter, a token
// bucket of messages and one of bytes per key, a burst that refills at a steady rate. The buckets
// are rows, since the runtime's VMs share nothing else; a send takes from both in one statement
// only when both have room. Two sends racing on one bucket may both pass: the bound holds within
// a message or two.
namespace sendRate {
    interface Shape {
        burst: number;
        perMs: number;
        burstBytes: number;
        bytesPerMs: number;
    }

    function shapes(s: Settings): { user: Shape; address: Shape } {
        const user = { burst: s.sendBurst, perMs: s.sendPerSecond / 1000,
                       burstBytes: s.sendBurstBytes, bytesPerMs: s.sendBytesPerSecond / 1000 };
        const k = s.sendAddressShare;
        return { user: user, address: { burst: user.burst * k, perMs: user.perMs * k,
                                         burstBytes: user.burstBytes * k, bytesPerMs: user.bytesPerMs * k } };
    }

    // TOO_FAST once the sender or their address has used up the burst.
    export function take(c: Call, content: string): void {
        const { user, address } = shapes(c.settings);
        const bytes = text.utf8Bytes(content);
        const userKey = 'u:' + c.userId;
        const addressKey = 'a:' + (c.ctx.clientIp || '');
        const now = nowMs();
        sql.exec(c.nk, 'INSERT INTO quillo_send_buckets (key, messages, bytes, at_ms) VALUES ($1, $2, $3, $7), '
                       + '($4, $5, $6, $7) ON CONFLICT (key) DO NOTHING',
                 [userKey, user.burst, user.burstBytes, addressKey, address.burst, address.burstBytes, now]);
        // Per row: its shape, what it holds once refilled, and what this message needs of it.
        const of = (forUser: number, forAddress: number) =>
            'CASE WHEN key = $1 THEN $' + forUser + '::float8 ELSE $' + forAddress + '::float8 END';
        const since = 'GREATEST($11::bigint - at_ms, 0)';
        // Per row: what it holds once refilled, and what this message needs of it.
        const refilled = (alias: string) => 'FROM (SELECT key, '
            + 'LEAST(' + of(3, 7) + ', messages + ' + since + ' * ' + of(4, 8) + ') AS m, '
            + 'LEAST(' + of(5, 9) + ', bytes + ' + since + ' * ' + of(6, 10) + ') AS b, '
            + 'LEAST($12::float8, ' + of(5, 9) + ') AS need '
            + 'FROM quillo_send_buckets WHERE key IN ($1, $2)) ' + alias;
        const taken = sql.rows(c.nk,
            'UPDATE quillo_send_buckets q SET messages = r.m - 1, bytes = r.b - r.need, at_ms = $11::bigint '
            + refilled('r') + ' WHERE q.key = r.key AND NOT EXISTS (SELECT 1 ' + refilled('x')
            + ' WHERE x.m < 1 OR x.b < x.need) RETURNING q.key',
            [userKey, addressKey, user.burst, user.perMs, user.burstBytes, user.bytesPerMs,
             address.burst, address.perMs, address.burstBytes, address.bytesPerMs, now, bytes]);
        if (taken.length < 2)
            refuse('TOO_FAST', Grpc.ResourceExhausted);
    }

    // Buckets that have filled up again hold nothing worth keeping.
    export function purge(c: Call): void {
        const { user } = shapes(c.settings);
        const fullAfterMs = Math.ceil(Math.max(user.burst / user.perMs, user.burstBytes / user.bytesPerMs));
        sql.exec(c.nk, 'DELETE FROM quillo_send_buckets WHERE at_ms <= $1', [nowMs() - fullAfterMs]);
    }
}

// Every mail to a user passes here: the pause between two mails to one address and the daily
// number per address hold before anything is sent; the gateway hands the mail to its transport
// (outbox or SMTP) or answers that mail is switched off.
namespace mail {
    const dayMs = 24 * 60 * 60 * 1000;

    export interface Message {
        to: string;
        subject: string;
        body: string;
    }

    // Takes one of the address's slots in one statement (its row serialises two requests at once),
    // or refuses with TOO_SOON or TOO_MANY.
    function reserve(nk: nkruntime.Nakama, s: Settings, addressHash: string, now: number): void {
        const taken = sql.one(nk,
            'INSERT INTO quillo_mail_sends AS m (address_hash, times) VALUES ($1, ARRAY[$2::bigint]) '
            + 'ON CONFLICT (address_hash) DO UPDATE SET times = ARRAY(SELECT t FROM unnest(m.times) AS t '
            + '    WHERE t > $2::bigint - $5::bigint) || $2::bigint '
            + 'WHERE NOT EXISTS (SELECT 1 FROM unnest(m.times) AS t WHERE t > $2::bigint - $5::bigint '
            + '    AND $2::bigint - t < $3::bigint) '
            + 'AND (SELECT count(*) FROM unnest(m.times) AS t WHERE t > $2::bigint - $5::bigint) < $4::bigint '
            + 'RETURNING 1 AS ok',
            [addressHash, now, s.mailIntervalSec * 1000, s.mailDayLimit, dayMs]);
        if (taken)
            return;
        const row = sql.one(nk, 'SELECT EXISTS (SELECT 1 FROM unnest(times) AS t WHERE t > $2::bigint - $4::bigint '
                                + 'AND $2::bigint - t < $3::bigint) AS soon FROM quillo_mail_sends WHERE address_hash = $1',
                            [addressHash, now, s.mailIntervalSec * 1000, dayMs]);
        refuse(sql.bool(row, 'soon') ? 'TOO_SOON' : 'TOO_MANY', Grpc.FailedPrecondition);
    }

    function release(nk: nkruntime.Nakama, addressHash: string, when: number): void {
        sql.exec(nk, 'UPDATE quillo_mail_sends SET times = array_remove(times, $2::bigint) WHERE address_hash = $1',
                 [addressHash, when]);
    }

    // Hands the mail over; it counts against the limits from this call on, and no longer when it
    // fails (MAIL_FAILED, MAIL_NOT_CONFIGURED).
    export function send(nk: nkruntime.Nakama, s: Settings, logger: nkruntime.Logger, addressHash: string, m: Message): void {
        const now = nowMs();
        reserve(nk, s, addressHash, now);
        let answer: gateway.Answer;
        try {
            answer = gateway.call(nk, s, '/internal/mail', { to: m.to, subject: m.subject, body: m.body });
        } catch (e) {
            release(nk, addressHash, now);
            logger.warn('mail not sent: gateway not reached (%s)', describe(e));
            return refuse('MAIL_FAILED', Grpc.Internal);
        }
        if (answer.status === 204 || answer.status === 200)
            return;
        release(nk, addressHash, now);
        if (answer.body.code === 'MAIL_NOT_CONFIGURED')
            refuse('MAIL_NOT_CONFIGURED', Grpc.FailedPrecondition);
        logger.warn('mail not sent: gateway answered %d', answer.status);
        refuse('MAIL_FAILED', Grpc.Internal);
    }

    export function forget(nk: nkruntime.Nakama, addressHash: string): void {
        sql.exec(nk, 'DELETE FROM quillo_mail_sends WHERE address_hash = $1', [addressHash]);
    }

    export function purge(nk: nkruntime.Nakama): void {
        const since = nowMs() - dayMs;
        sql.exec(nk, 'DELETE FROM quillo_mail_sends WHERE NOT EXISTS (SELECT 1 FROM unnest(times) AS t WHERE t > $1::bigint)',
                 [since]);
    }
}

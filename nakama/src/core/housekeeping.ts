// Nakama's JavaScript runtime has no timers: the purges run inside an ordinary call, at most once
// every ten minutes, by whichever call claims the turn first.
namespace housekeeping {
    const intervalMs = 10 * 60 * 1000;

    export function maybeRun(c: Call): void {
        const now = nowMs();
        const claimed = sql.one(c.nk, "UPDATE quillo_meta SET value = $2 WHERE key = 'housekeeping' AND value::bigint <= $1 "
                                      + 'RETURNING value', [now, String(now + intervalMs)]);
        if (!claimed)
            return;
        try {
            codes.purge(c.nk);
            mail.purge(c.nk);
            passwords.purge(c.nk);
            avatars.purge(c.nk);
            media.purge(c);
            resends.purge(c);
            sendRate.purge(c);
            sql.exec(c.nk, 'DELETE FROM quillo_signup_sessions WHERE expires_ms <= $1', [now]);
        } catch (e) {
            // the next turn tries again
            c.logger.warn('housekeeping: %s', describe(e));
        }
    }
}

// Five wrong passwords in a row lock the account's sign-in for the lock time: every attempt,
// right or wrong, is then refused with "LOGIN_LOCKED:<seconds left>". A right password clears the
// count; the count starts again when a lock has ended. Sign-in (through the authentication hook),
// password change and account deletion all pass here.
namespace passwords {
    const maxFailures = 5;

    function locked(msLeft: number): never {
        return refuse('LOGIN_LOCKED:' + Math.max(1, Math.ceil(msLeft / 1000)), Grpc.PermissionDenied);
    }

    function beforeCheck(nk: nkruntime.Nakama, userId: string): void {
        const row = sql.one(nk, 'SELECT locked_until_ms FROM quillo_login_failures WHERE user_id = $1::uuid', [userId]);
        if (!row)
            return;
        const until = sql.num(row, 'locked_until_ms');
        const now = nowMs();
        if (until > now)
            locked(until - now);
        if (until > 0)
            sql.exec(nk, 'DELETE FROM quillo_login_failures WHERE user_id = $1::uuid', [userId]);
    }

    function afterCheck(nk: nkruntime.Nakama, s: Settings, userId: string, passed: boolean): void {
        if (passed) {
            sql.exec(nk, 'DELETE FROM quillo_login_failures WHERE user_id = $1::uuid', [userId]);
            return;
        }
        const row = sql.one(nk, 'INSERT INTO quillo_login_failures AS f (user_id, failures) VALUES ($1::uuid, 1) '
                                + 'ON CONFLICT (user_id) DO UPDATE SET failures = f.failures + 1 RETURNING failures', [userId]);
        if (sql.num(row, 'failures') >= maxFailures) {
            const lockMs = s.loginLockSec * 1000;
            sql.exec(nk, 'UPDATE quillo_login_failures SET locked_until_ms = $1 WHERE user_id = $2::uuid', [nowMs() + lockMs, userId]);
            locked(lockMs);
        }
    }

    // True for the user's password; LOGIN_LOCKED while locked or at the fifth wrong one.
    export function verify(nk: nkruntime.Nakama, s: Settings, userId: string, password: string): boolean {
        beforeCheck(nk, userId);
        const row = sql.one(nk, "SELECT convert_from(password, 'UTF8') AS hash FROM users WHERE id = $1::uuid", [userId]);
        const hash = sql.str(row, 'hash');
        let passed = false;
        if (hash !== '') {
            try {
                passed = nk.bcryptCompare(hash, password);
            } catch (e) {
                passed = false;
            }
        }
        afterCheck(nk, s, userId, passed);
        return passed;
    }

    export function forget(nk: nkruntime.Nakama, userId: string): void {
        sql.exec(nk, 'DELETE FROM quillo_login_failures WHERE user_id = $1::uuid', [userId]);
    }

    export function purge(nk: nkruntime.Nakama): void {
        sql.exec(nk, 'DELETE FROM quillo_login_failures WHERE locked_until_ms > 0 AND locked_until_ms <= $1', [nowMs()]);
    }
}

// Six-digit e-mail codes per address and purpose ("signup", "reset"). Only a keyed hash of each
// code is kept; a new code replaces the old one. A code expires after the code lifetime, locks
// after five wrong tries, and once checked stays usable for the verified lifetime.
namespace codes {
    const maxTries = 5;

    export function store(nk: nkruntime.Nakama, s: Settings, addressHash: string, purpose: string, code: string): void {
        sql.exec(nk, 'INSERT INTO quillo_email_codes (address_hash, purpose, code_hash, expires_ms, tries, verified) '
                     + 'VALUES ($1, $2, $3, $4, 0, FALSE) ON CONFLICT (address_hash, purpose) DO UPDATE SET '
                     + 'code_hash = EXCLUDED.code_hash, expires_ms = EXCLUDED.expires_ms, tries = 0, verified = FALSE',
                 [addressHash, purpose, crypto.codeHash(nk, s, addressHash, purpose, code), nowMs() + s.codeLifetimeSec * 1000]);
    }

    // Counts a failed step made with a right code too (a wrong birth date); CODE_LOCKED at the limit.
    export function countMiss(nk: nkruntime.Nakama, addressHash: string, purpose: string): void {
        const row = sql.one(nk, 'UPDATE quillo_email_codes SET tries = tries + 1 WHERE address_hash = $1 AND purpose = $2 '
                                + 'RETURNING tries', [addressHash, purpose]);
        if (row && sql.num(row, 'tries') >= maxTries)
            refuse('CODE_LOCKED', Grpc.FailedPrecondition);
    }

    // BAD_CODE, CODE_EXPIRED or CODE_LOCKED; on success the code counts as checked. With
    // `mustBeChecked` the code must have been checked before (the sign-up and reset steps).
    export function verify(nk: nkruntime.Nakama, s: Settings, addressHash: string, purpose: string, code: string,
                           mustBeChecked: boolean): void {
        const row = sql.one(nk, 'SELECT code_hash, expires_ms, tries, verified FROM quillo_email_codes '
                                + 'WHERE address_hash = $1 AND purpose = $2', [addressHash, purpose]);
        // Without a live code there is nothing to compare with: the user has to ask for one.
        if (!row)
            refuse('CODE_EXPIRED', Grpc.FailedPrecondition);
        const checked = sql.bool(row, 'verified');
        if (sql.num(row, 'tries') >= maxTries)
            refuse('CODE_LOCKED', Grpc.FailedPrecondition);
        if (nowMs() >= sql.num(row, 'expires_ms'))
            refuse('CODE_EXPIRED', Grpc.FailedPrecondition);
        const right = /^[0-9]{6}$/.test(code)
            && crypto.sameText(sql.str(row, 'code_hash'), crypto.codeHash(nk, s, addressHash, purpose, code));
        if (!right) {
            countMiss(nk, addressHash, purpose);
            refuse('BAD_CODE');
        }
        if (mustBeChecked && !checked)
            refuse('BAD_CODE');
        if (!checked)
            sql.exec(nk, 'UPDATE quillo_email_codes SET verified = TRUE, expires_ms = $1 WHERE address_hash = $2 AND purpose = $3',
                     [nowMs() + s.verifiedCodeLifetimeSec * 1000, addressHash, purpose]);
    }

    export function consume(nk: nkruntime.Nakama, addressHash: string, purpose: string): void {
        sql.exec(nk, 'DELETE FROM quillo_email_codes WHERE address_hash = $1 AND purpose = $2', [addressHash, purpose]);
    }

    export function forget(nk: nkruntime.Nakama, addressHash: string): void {
        sql.exec(nk, 'DELETE FROM quillo_email_codes WHERE address_hash = $1', [addressHash]);
    }

    export function purge(nk: nkruntime.Nakama): void {
        sql.exec(nk, 'DELETE FROM quillo_email_codes WHERE expires_ms <= $1', [nowMs()]);
    }
}

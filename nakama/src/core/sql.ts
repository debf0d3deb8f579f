// Every statement has bound parameters; no text from outside is ever put into SQL.
namespace sql {
    export function rows(nk: nkruntime.Nakama, query: string, args?: unknown[]): nkruntime.SqlRow[] {
        return nk.sqlQuery(query, args || []);
    }

    export function one(nk: nkruntime.Nakama, query: string, args?: unknown[]): nkruntime.SqlRow | null {
        const r = nk.sqlQuery(query, args || []);
        return r.length > 0 ? r[0] : null;
    }

    export function exec(nk: nkruntime.Nakama, query: string, args?: unknown[]): number {
        return nk.sqlExec(query, args || []).rowsAffected;
    }

    export function str(row: nkruntime.SqlRow | null, column: string): string {
        const v = row ? row[column] : null;
        return v === null || v === undefined ? '' : String(v);
    }

    export function num(row: nkruntime.SqlRow | null, column: string): number {
        const v = row ? row[column] : null;
        return v === null || v === undefined ? 0 : Number(v);
    }

    export function bool(row: nkruntime.SqlRow | null, column: string): boolean {
        return row ? row[column] === true : false;
    }
}

function nowMs(): number {
    return Date.now();
}

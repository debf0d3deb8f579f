// The characters users can pick as avatars: code, kind and picture version, in display order.
// Read from characters.json beside the module when present ({"items": [{"code", "kind", "ver"}]}),
// otherwise the built-in set that the client packages: B01-B08 (M), C01-C08 (F), AI01-AI08 (AI),
// D01-D08 (ETC), all at version 1. The gateway serves the pictures from its own copy.
namespace catalog {
    export interface Item {
        code: string;
        kind: string;
        ver: number;
    }

    const kinds: [string, string][] = [['M', 'B'], ['F', 'C'], ['AI', 'AI'], ['ETC', 'D']];

    export function kindOf(code: string): string | null {
        for (const k of kinds)
            if (code.indexOf(k[1]) === 0)
                return k[0];
        return null;
    }

    export function isKind(kind: string): boolean {
        for (const k of kinds)
            if (k[0] === kind)
                return true;
        return false;
    }

    function builtIn(): Item[] {
        const out: Item[] = [];
        for (const k of kinds)
            for (let i = 1; i <= 8; ++i)
                out.push({ code: k[1] + (i < 10 ? '0' : '') + i, kind: k[0], ver: 1 });
        return out;
    }

    // Throws with a readable text when the file is present but wrong. Read at every use: Nakama
    // freezes the module's globals, so nothing is kept between calls.
    export function load(nk: nkruntime.Nakama): Item[] {
        let source: string | null = null;
        try {
            source = nk.fileRead('characters.json');
        } catch (e) {
            source = null;
        }
        if (source === null)
            return builtIn();
        const bad = (why: string): never => {
            throw new Error('characters.json: ' + why);
        };
        let doc: { items?: unknown };
        try {
            doc = JSON.parse(source);
        } catch (e) {
            return bad('must be a JSON object with an "items" list');
        }
        if (!doc || typeof doc !== 'object' || !Array.isArray(doc.items))
            bad('must be a JSON object with an "items" list');
        const out: Item[] = [];
        const seen: { [code: string]: boolean } = {};
        for (const v of doc.items as unknown[]) {
            const o = (v && typeof v === 'object' ? v : {}) as { code?: unknown; kind?: unknown; ver?: unknown };
            const code = typeof o.code === 'string' ? o.code : '';
            const kind = typeof o.kind === 'string' ? o.kind : '';
            // Codes become file names under /characters/, so only plain letters and digits pass.
            if (!/^[A-Z]{1,4}[0-9]{1,4}$/.test(code) || seen[code])
                bad('bad or repeated code "' + code + '"');
            if (kindOf(code) !== kind)
                bad('code "' + code + '" does not belong to kind "' + kind + '"');
            if (typeof o.ver !== 'number' || Math.floor(o.ver) !== o.ver || o.ver < 1 || o.ver > 2147483647)
                bad('version of "' + code + '" must be a whole number from 1');
            seen[code] = true;
            out.push({ code: code, kind: kind, ver: o.ver as number });
        }
        return out;
    }

    export function items(nk: nkruntime.Nakama, kind: string): Item[] {
        return load(nk).filter((i) => kind === '' || i.kind === kind);
    }

    export function contains(nk: nkruntime.Nakama, code: string): boolean {
        return load(nk).some((i) => i.code === code);
    }
}

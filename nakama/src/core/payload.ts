// An RPC payload checked for shape before anything else looks at it: a JSON object ("" counts as
// {}) of at most a few kilobytes, only with the keys the function knows, each of the right type.
// Every shape fault is "BAD_REQUEST".
class Payload {
    static readonly maxBytes = 16 * 1024;
    private readonly object: { [key: string]: unknown } = {};

    constructor(textIn: string, allowed: string[], required?: string[]) {
        const source = textIn || '';
        if (text.utf8Bytes(source) > Payload.maxBytes)
            badRequest();
        if (text.trimmed(source) !== '') {
            let parsed: unknown;
            try {
                parsed = JSON.parse(source);
            } catch (e) {
                badRequest();
            }
            if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed))
                badRequest();
            this.object = parsed as { [key: string]: unknown };
        }
        for (const key in this.object) {
            if (Object.prototype.hasOwnProperty.call(this.object, key) && allowed.indexOf(key) < 0)
                badRequest();
        }
        for (const key of required || []) {
            if (!this.has(key))
                badRequest();
        }
    }

    has(key: string): boolean {
        return Object.prototype.hasOwnProperty.call(this.object, key);
    }

    optionalText(key: string): string | undefined {
        if (!this.has(key))
            return undefined;
        const v = this.object[key];
        if (typeof v !== 'string')
            badRequest();
        return v as string;
    }

    // A text value; "" when absent.
    text(key: string): string {
        const v = this.optionalText(key);
        return v === undefined ? '' : v;
    }

    boolean(key: string): boolean {
        if (!this.has(key))
            return false;
        const v = this.object[key];
        if (typeof v !== 'boolean')
            badRequest();
        return v as boolean;
    }

    // A whole number (0 when absent); fractions and values outside 0..2^53 are refused.
    integer(key: string): number {
        if (!this.has(key))
            return 0;
        const v = this.object[key];
        if (typeof v !== 'number' || !isFinite(v) || v < 0 || v > 9007199254740992 || Math.floor(v) !== v)
            badRequest();
        return v as number;
    }

    // A list of texts (empty when absent), at most `maxItems` long.
    textList(key: string, maxItems: number): string[] {
        if (!this.has(key))
            return [];
        const v = this.object[key];
        if (!Array.isArray(v) || v.length > maxItems)
            badRequest();
        const out: string[] = [];
        for (const item of v as unknown[]) {
            if (typeof item !== 'string')
                badRequest();
            out.push(item as string);
        }
        return out;
    }
}

// The answer of a function: its result object as compact JSON.
function answer(o?: { [key: string]: unknown }): string {
    return JSON.stringify(o || {});
}

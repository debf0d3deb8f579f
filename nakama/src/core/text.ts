// Text measures as quillo-server (Qt) takes them: lengths in UTF-16 units unless said otherwise,
// trimming of Unicode white space only, and the same set of unsafe characters.
namespace text {
    // Qt's QChar::isSpace: the ASCII blanks, NEL, and the space, line and paragraph separators.
    function isSpace(unit: number): boolean {
        return (unit >= 0x09 && unit <= 0x0d) || unit === 0x20 || unit === 0x85 || unit === 0xa0
            || unit === 0x1680 || (unit >= 0x2000 && unit <= 0x200a) || unit === 0x2028 || unit === 0x2029
            || unit === 0x202f || unit === 0x205f || unit === 0x3000;
    }

    export function trimmed(s: string): string {
        let from = 0;
        let to = s.length;
        while (from < to && isSpace(s.charCodeAt(from)))
            ++from;
        while (to > from && isSpace(s.charCodeAt(to - 1)))
            --to;
        return s.substring(from, to);
    }

    export function isValidUtf16(s: string): boolean {
        for (let i = 0; i < s.length; ++i) {
            const u = s.charCodeAt(i);
            if (u >= 0xd800 && u <= 0xdbff) {
                const next = i + 1 < s.length ? s.charCodeAt(i + 1) : 0;
                if (next < 0xdc00 || next > 0xdfff)
                    return false;
                ++i;
            } else if (u >= 0xdc00 && u <= 0xdfff) {
                return false;
            }
        }
        return true;
    }

    // Code points (a valid surrogate pair counts once).
    export function codePoints(s: string): number {
        let n = 0;
        for (let i = 0; i < s.length; ++i) {
            const u = s.charCodeAt(i);
            if (u >= 0xd800 && u <= 0xdbff && i + 1 < s.length) {
                const next = s.charCodeAt(i + 1);
                if (next >= 0xdc00 && next <= 0xdfff)
                    ++i;
            }
            ++n;
        }
        return n;
    }

    export function utf8Bytes(s: string): number {
        let n = 0;
        for (let i = 0; i < s.length; ++i) {
            const u = s.charCodeAt(i);
            if (u < 0x80)
                n += 1;
            else if (u < 0x800)
                n += 2;
            else if (u >= 0xd800 && u <= 0xdbff && i + 1 < s.length && s.charCodeAt(i + 1) >= 0xdc00
                     && s.charCodeAt(i + 1) <= 0xdfff) {
                n += 4;
                ++i;
            } else
                n += 3;
        }
        return n;
    }

    function unsafeUnit(unit: number): boolean {
        // UNSAFE_BMP (generated from Qt's character tables at build time): sorted [first, last]
        // pairs of control, format, separator and unassigned code units.
        let lo = 0;
        let hi = UNSAFE_BMP.length / 2 - 1;
        while (lo <= hi) {
            const mid = (lo + hi) >> 1;
            if (unit < UNSAFE_BMP[2 * mid])
                hi = mid - 1;
            else if (unit > UNSAFE_BMP[2 * mid + 1])
                lo = mid + 1;
            else
                return true;
        }
        return false;
    }

    // Control, line-separator and bidirectional-override characters, or broken UTF-16; the joiner
    // that emoji sequences use is allowed. Like quillo-server, each UTF-16 unit is judged alone,
    // so characters outside the basic plane pass.
    export function hasUnsafeCharacters(s: string, allowLineBreaks?: boolean): boolean {
        if (!isValidUtf16(s))
            return true;
        for (let i = 0; i < s.length; ++i) {
            const u = s.charCodeAt(i);
            if (allowLineBreaks && (u === 0x0a || u === 0x0d || u === 0x09))
                continue;
            if (u === 0x200d || (u >= 0xd800 && u <= 0xdfff))
                continue;
            if (unsafeUnit(u))
                return true;
        }
        return false;
    }
}

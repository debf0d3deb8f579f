// The same checks as quillo-server's: each answers the value to store (trimmed or normalised
// where that is harmless) or refuses with the code the client shows.
namespace rules {
    const wellKnownDomains = ['gmail.com', 'naver.com', 'daum.net', 'hanmail.net', 'kakao.com', 'nate.com',
        'hotmail.com', 'outlook.com', 'live.com', 'yahoo.com', 'icloud.com', 'yahoo.co.jp', 'hotmail.co.jp'];
    // Real providers one letter away from a well-known domain: never "corrected".
    const realNeighbours = ['mail.com', 'email.com', 'ymail.com', 'gmx.com', 'me.com', 'mac.com', 'msn.com',
        'aol.com', 'live.co.kr', 'naver.co.kr', 'daum.com', 'yahoo.co.kr', 'hotmail.co.kr', 'live.jp', 'gmail.co.kr'];
    // Misspellings that are more than one letter away but common enough to name.
    const knownSlips: { [domain: string]: string } = {
        'hanmail.com': 'hanmail.net', 'naver.net': 'naver.com', 'gmail.net': 'gmail.com',
        'daum.ent': 'daum.net', 'gamil.con': 'gmail.com', 'gmial.con': 'gmail.com',
    };
    const tldSlips = ['con', 'cmo', 'ocm', 'vom', 'xom', 'comm', 'cpm'];

    // Optimal string alignment distance (substitution, insertion, deletion, neighbour swap).
    function distance(a: string, b: string): number {
        const n = a.length, m = b.length;
        const d: number[][] = [];
        for (let i = 0; i <= n; ++i) {
            d.push([]);
            for (let j = 0; j <= m; ++j)
                d[i].push(i === 0 ? j : j === 0 ? i : 0);
        }
        for (let i = 1; i <= n; ++i)
            for (let j = 1; j <= m; ++j) {
                const cost = a.charAt(i - 1) === b.charAt(j - 1) ? 0 : 1;
                d[i][j] = Math.min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost);
                if (i > 1 && j > 1 && a.charAt(i - 1) === b.charAt(j - 2) && a.charAt(i - 2) === b.charAt(j - 1))
                    d[i][j] = Math.min(d[i][j], d[i - 2][j - 2] + 1);
            }
        return d[n][m];
    }

    function lastLabels(domain: string, count: number): string {
        return domain.split('.').slice(-count).join('.');
    }

    // Names reserved by the internet's standards that no mail can be delivered to.
    function cannotReceiveMail(domain: string): boolean {
        const reservedTlds = ['test', 'example', 'invalid', 'localhost', 'local', 'onion', 'internal', 'arpa'];
        const reservedNames = ['example.com', 'example.net', 'example.org'];
        return reservedTlds.indexOf(lastLabels(domain, 1)) >= 0 || reservedNames.indexOf(lastLabels(domain, 2)) >= 0;
    }

    export function suggestedDomain(domain: string): string {
        if (wellKnownDomains.indexOf(domain) >= 0 || realNeighbours.indexOf(domain) >= 0)
            return '';
        if (Object.prototype.hasOwnProperty.call(knownSlips, domain))
            return knownSlips[domain];
        for (const known of wellKnownDomains)
            if (distance(domain, known) === 1)
                return known;
        // A slip in the ending as well: "gmial.con".
        const labels = domain.split('.');
        if (tldSlips.indexOf(labels[labels.length - 1]) >= 0) {
            const fixed = labels.slice(0, -1).join('.') + '.com';
            for (const known of wellKnownDomains)
                if (distance(fixed, known) <= 1)
                    return known;
        }
        return '';
    }

    export function kelId(s: string): string {
        if (!/^[a-z0-9_]{4,20}$/.test(s))
            refuse('BAD_ID');
        return s;
    }

    const emailForm = new RegExp('^([a-z0-9!#$%&\'*+/=?^_`{|}~-]+(?:\\.[a-z0-9!#$%&\'*+/=?^_`{|}~-]+)*)@'
        + '((?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\\.)+[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?)$');

    // BAD_EMAIL for the form, EMAIL_TYPO:<domain> for a misspelt well-known domain, EMAIL_DOMAIN
    // for a domain that cannot receive mail. Answers the address in lower case.
    export function email(s: string): string {
        const address = text.trimmed(s).toLowerCase();
        const size = text.utf8Bytes(address);
        const m = emailForm.exec(address);
        if (size < 10 || size > 254 || !m || m[1].length > 64)
            refuse('BAD_EMAIL');
        const domain = (m as RegExpExecArray)[2];
        const suggestion = suggestedDomain(domain);
        if (suggestion)
            refuse('EMAIL_TYPO:' + suggestion);
        if (!/^(?:[a-z]{2,63}|xn--[a-z0-9-]{1,59})$/.test(lastLabels(domain, 1)) || cannotReceiveMail(domain))
            refuse('EMAIL_DOMAIN');
        return address;
    }

    export function password(s: string): void {
        if (s.length < 8 || s.length > 64 || !/[A-Za-z]/.test(s) || !/[0-9]/.test(s) || text.hasUnsafeCharacters(s))
            refuse('BAD_PASSWORD');
    }

    export function nickname(s: string): string {
        const name = text.trimmed(s);
        if (name.length < 2 || name.length > 12 || text.hasUnsafeCharacters(name))
            refuse('BAD_NICKNAME');
        return name;
    }

    function pad(n: number, width: number): string {
        let s = String(n);
        while (s.length < width)
            s = '0' + s;
        return s;
    }

    export function ymd(date: Date): string {
        return pad(date.getUTCFullYear(), 4) + '-' + pad(date.getUTCMonth() + 1, 2) + '-' + pad(date.getUTCDate(), 2);
    }

    export interface Day {
        year: number;
        month: number;
        day: number;
    }

    export function today(): Day {
        const now = new Date();
        return { year: now.getUTCFullYear(), month: now.getUTCMonth() + 1, day: now.getUTCDate() };
    }

    function dayNumber(d: Day): number {
        return d.year * 10000 + d.month * 100 + d.day;
    }

    // BAD_BIRTH: YYYY-MM-DD, 1900-01-01 to today.
    export function birth(s: string, now: Day): Day {
        const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(s);
        if (!m)
            return refuse('BAD_BIRTH');
        const d: Day = { year: Number(m[1]), month: Number(m[2]), day: Number(m[3]) };
        const check = new Date(Date.UTC(d.year, d.month - 1, d.day));
        check.setUTCFullYear(d.year);
        if (d.month < 1 || d.month > 12 || check.getUTCMonth() !== d.month - 1 || check.getUTCDate() !== d.day
            || dayNumber(d) < 19000101 || dayNumber(d) > dayNumber(now))
            refuse('BAD_BIRTH');
        return d;
    }

    export function birthText(d: Day): string {
        return pad(d.year, 4) + '-' + pad(d.month, 2) + '-' + pad(d.day, 2);
    }

    // Completed years.
    export function ageOn(b: Day, day: Day): number {
        let age = day.year - b.year;
        if (day.month < b.month || (day.month === b.month && day.day < b.day))
            --age;
        return age;
    }

    export function country(s: string): string {
        if (s !== 'KR' && s !== 'JP' && s !== 'US')
            refuse('BAD_COUNTRY');
        return s;
    }

    export function bubble(s: string): string {
        if (['green', 'blue', 'orange', 'pink', 'purple'].indexOf(s) >= 0)
            return s;
        if (!/^#[0-9A-Fa-f]{6}(?:\/#[0-9A-Fa-f]{6})?$/.test(s))
            refuse('BAD_BUBBLE');
        return s.toUpperCase();
    }

    export function status(s: string): string {
        if (s.length > 50 || text.hasUnsafeCharacters(s))
            refuse('BAD_STATUS');
        return s;
    }

    export function statusIcon(s: string): string {
        if (['', 'busy', 'class', 'unavailable', 'travel', 'meal', 'break', 'game', 'workout', 'sleep'].indexOf(s) < 0)
            refuse('BAD_STATUS_ICON');
        return s;
    }

    export function inquiry(s: string): string {
        const body = text.trimmed(s);
        if (body.length < 5 || body.length > 1000 || text.hasUnsafeCharacters(body, true))
            refuse('BAD_INQUIRY');
        return body;
    }

    export function appVersion(s: string): string {
        if (s.length > 40 || text.hasUnsafeCharacters(s))
            badRequest();
        return s;
    }

    // BAD_TITLE: 1 to 30 characters after trimming.
    export function title(s: string): string {
        const t = text.trimmed(s);
        const length = text.codePoints(t);
        if (length < 1 || length > 30 || text.hasUnsafeCharacters(t))
            refuse('BAD_TITLE');
        return t;
    }

    export function isUuid(s: string): boolean {
        return /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/.test(s);
    }
}

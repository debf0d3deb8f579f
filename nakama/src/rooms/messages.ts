// The message content rules: what a user may send and what the room list shows of it.
namespace messages {
    const maxBody = 10000;   // characters
    const maxPreview = 200;  // UTF-16 units kept for the room list

    const keysByType: { [t: string]: string[] } = {
        text: ['body'],
        image: ['id', 'day', 'w', 'h'],
        sticker: ['id'],
        emoticon: ['id', 'day', 'ext', 'w', 'h'],
        file: ['id', 'day', 'name', 'size'],
    };

    export interface Checked {
        preview: string;
        mediaKind: string;  // "photo", "emoticon", "file" or "" (text, sticker)
        mediaId: string;
        day: string;
        ext: string;
        fileName: string;  // files
        fileSize: number;
        clientId: string;  // "" when the sender gave none
    }

    // Types a user may send; the system types ("read", "member", ...) are the server's alone.
    export function isVisibleType(t: unknown): boolean {
        return typeof t === 'string' && Object.prototype.hasOwnProperty.call(keysByType, t);
    }

    function cut(s: string): string {
        if (s.length <= maxPreview)
            return s;
        let out = s.substring(0, maxPreview);
        const last = out.charCodeAt(out.length - 1);
        if (last >= 0xd800 && last <= 0xdbff)
            out = out.substring(0, out.length - 1);
        return out;
    }

    // BAD_REQUEST unless `content` is a visible message with only the keys its sender writes, each
    // a text of the right form. Senders never write `seq` or `deleted`. Any type may carry
    // `clientId`, the sender's own id for the message (32 lower-case hex digits), by which a resend
    // is known.
    export function check(content: { [key: string]: unknown }): Checked {
        const t = content.t;
        if (!isVisibleType(t))
            badRequest();
        const keys = keysByType[t as string];
        const out: Checked = { preview: '', mediaKind: '', mediaId: '', day: '', ext: '', fileName: '', fileSize: 0,
                               clientId: '' };
        const v: { [key: string]: string } = {};
        for (const key in content) {
            if (!Object.prototype.hasOwnProperty.call(content, key) || key === 't')
                continue;
            if (key === 'clientId') {
                if (typeof content[key] !== 'string' || !/^[0-9a-f]{32}$/.test(content[key] as string))
                    badRequest();
                out.clientId = content[key] as string;
                continue;
            }
            if (keys.indexOf(key) < 0 || typeof content[key] !== 'string')
                badRequest();
            v[key] = content[key] as string;
        }
        for (const key of keys)
            if (!Object.prototype.hasOwnProperty.call(v, key))
                badRequest();

        const decimal = (key: string) => {
            if (!/^[0-9]{1,12}$/.test(v[key]))
                badRequest();
        };
        const medium = (kind: string) => {
            out.mediaKind = kind;
            out.mediaId = v.id;
            out.day = v.day;
            if (!/^[0-9a-f]{32}$/.test(out.mediaId) || !/^[0-9]{8}$/.test(out.day))
                badRequest();
        };
        if (t === 'text') {
            const body = v.body;
            // The text is the sender's own: any character goes (emoji newer than this server, flags),
            // only broken UTF-16 does not.
            if (body === '' || !text.isValidUtf16(body) || text.codePoints(body) > maxBody)
                badRequest();
            out.preview = cut(body);
        } else if (t === 'image') {
            medium('photo');
            decimal('w');
            decimal('h');
            out.preview = '사진';
        } else if (t === 'sticker') {
            if (!/^[A-Za-z0-9_-]{1,64}$/.test(v.id))
                badRequest();
            out.preview = '이모티콘';
        } else if (t === 'emoticon') {
            medium('emoticon');
            out.ext = v.ext;
            if (!/^(png|gif|webp|jpg)$/.test(out.ext))
                badRequest();
            decimal('w');
            decimal('h');
            out.preview = '이모티콘';
        } else {
            medium('file');
            const name = v.name;
            if (text.trimmed(name) === '' || name.length > 255 || text.hasUnsafeCharacters(name))
                badRequest();
            decimal('size');
            out.fileName = name;
            out.fileSize = Number(v.size);
            out.preview = cut('파일: ' + name);
        }
        return out;
    }

    // The deleted form of a stored message: its type and sequence number only.
    export function deleted(stored: { [key: string]: unknown }): { [key: string]: unknown } {
        return { t: stored.t, seq: stored.seq, deleted: true };
    }

    export const deletedPreview = '삭제된 메시지입니다';

    // True for a name of an installer or executable, which is never accepted as a file (neither
    // reserved nor sent): the kinds of quillo-server and the client (shared/BlockedFiles.cpp).
    export function isExecutableName(name: string): boolean {
        // Trailing dots and blanks are dropped by Windows when the file is saved.
        let s = text.trimmed(name);
        while (s.length > 0 && (s.charAt(s.length - 1) === '.' || s.charAt(s.length - 1) === ' '))
            s = s.substring(0, s.length - 1);
        const dot = s.lastIndexOf('.');
        return dot >= 0 && BLOCKED_EXTENSIONS.indexOf(s.substring(dot + 1).toLowerCase()) >= 0;
    }
}

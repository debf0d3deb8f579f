// The gateway beside Nakama (quillo-server --role gateway) holds what Nakama cannot: the mail
// transports and the media store. Requests to it are signed with the shared secret over the
// method, path, time stamp and body; it refuses old and repeated signatures.
namespace gateway {
    export interface Answer {
        status: number;
        body: { [key: string]: unknown };
    }

    export function call(nk: nkruntime.Nakama, s: Settings, path: string, body: { [key: string]: unknown }): Answer {
        const text = JSON.stringify(body);
        const time = String(nowMs());
        const signature = crypto.hmacHex(nk, 'POST\n' + path + '\n' + time + '\n' + text, s.gatewaySecret);
        const r = nk.httpRequest(s.gatewayUrl + path, 'post', {
            'Content-Type': 'application/json',
            'X-Quillo-Time': time,
            'X-Quillo-Signature': signature,
        }, text, 35000);
        let parsed: { [key: string]: unknown } = {};
        try {
            const v = r.body ? JSON.parse(r.body) : {};
            if (v && typeof v === 'object')
                parsed = v;
        } catch (e) {
            // an answer without a body of ours
        }
        return { status: r.code, body: parsed };
    }

    // A one-time upload path the gateway accepts: the claims (user, kind, size limit, expiry and
    // what the bytes must be) travel with it, signed over the path they belong to.
    export function uploadPath(nk: nkruntime.Nakama, s: Settings, path: string, claims: { [key: string]: unknown }): string {
        const encoded = nk.base64UrlEncode(JSON.stringify(claims), false);
        const signature = crypto.hmacHex(nk, 'upload\n' + path + '\n' + encoded, s.gatewaySecret);
        return path + '?t=' + encoded + '.' + signature;
    }

    export interface Medium {
        id: string;
        kind: string;
        day: string;
        ext: string;
    }

    // The media among `media` whose every part is stored, by id, with the bytes they hold.
    export function storedMedia(nk: nkruntime.Nakama, s: Settings, logger: nkruntime.Logger, media: Medium[]):
        { [id: string]: number } {
        const out: { [id: string]: number } = {};
        if (media.length === 0)
            return out;
        try {
            const a = call(nk, s, '/internal/media/state', { media: media });
            const sizes = a.body.sizes;
            if (a.status === 200 && Array.isArray(a.body.complete) && sizes && typeof sizes === 'object') {
                for (const id of a.body.complete as unknown[]) {
                    const size = (sizes as { [id: string]: unknown })[String(id)];
                    out[String(id)] = typeof size === 'number' ? size : -1;
                }
                return out;
            }
            logger.warn('gateway answered %d to a media state request', a.status);
        } catch (e) {
            logger.warn('gateway not reached for a media state request: %s', describe(e));
        }
        return out;
    }

    export function storedAvatars(nk: nkruntime.Nakama, s: Settings, logger: nkruntime.Logger, ids: string[]): string[] {
        if (ids.length === 0)
            return [];
        try {
            const a = call(nk, s, '/internal/avatars/state', { ids: ids });
            if (a.status === 200 && Array.isArray(a.body.stored))
                return (a.body.stored as unknown[]).map(String);
            logger.warn('gateway answered %d to an avatar state request', a.status);
        } catch (e) {
            logger.warn('gateway not reached for an avatar state request: %s', describe(e));
        }
        return [];
    }

    // Removal of stored files is best effort: what the gateway does not get now, it purges after
    // the keeping time.
    export function remove(nk: nkruntime.Nakama, s: Settings, logger: nkruntime.Logger, media: Medium[], avatars: string[]): void {
        if (media.length === 0 && avatars.length === 0)
            return;
        try {
            const a = call(nk, s, '/internal/remove', { media: media, avatars: avatars });
            if (a.status !== 204 && a.status !== 200)
                logger.warn('gateway answered %d to a removal', a.status);
        } catch (e) {
            logger.warn('gateway not reached for a removal: %s', describe(e));
        }
    }
}

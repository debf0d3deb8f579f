// Where the rooms shape chat traffic: Nakama's realtime and history hooks. A before hook refuses
// by throwing (the sender gets the code, the socket stays open).
namespace roomHooks {
    // An empty channel that a history request is pointed at when the member may see nothing of it;
    // nobody may write there.
    export const emptyChannel = '2...quillo-none';

    function contentObject(s: string): { [key: string]: unknown } {
        if (text.utf8Bytes(s) > 64 * 1024)
            fail('Message content is too large.', Grpc.InvalidArgument);
        let parsed: unknown;
        try {
            parsed = JSON.parse(s);
        } catch (e) {
            parsed = null;
        }
        if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed))
            fail('Message content must be a valid JSON object.', Grpc.InvalidArgument);
        return parsed as { [key: string]: unknown };
    }

    function hasSocketIn(c: Call, channel: ChannelRef): boolean {
        const sessionId = c.ctx.sessionId || '';
        return c.nk.streamUserList(channels.stream(channel)).some((p) => p.sessionId === sessionId);
    }

    // Checks the content as quillo-server does and gives the message its room's next sequence
    // number in one statement, so that numbers never repeat however many senders race. A resend
    // under a known client id is answered from its claim (see resends).
    export function beforeSend(c: Call, envelope: nkruntime.EnvelopeChannelMessageSend): nkruntime.EnvelopeChannelMessageSend {
        const send = envelope.channelMessageSend;
        const channel = channels.parse(send.channelId);
        if (channel && channel.id === emptyChannel)
            refuse('NOT_ALLOWED');
        sendRate.take(c, send.content || '');
        // Anything else than a room, and a sender not joined to it, is Nakama's to judge.
        if (!channels.isRoom(channel) || !hasSocketIn(c, channel as ChannelRef))
            return envelope;
        const ch = channel as ChannelRef;
        const isDirect = ch.mode === channels.direct;
        const other = isDirect ? channels.otherUser(ch, c.userId) : channels.nobody;
        const content = contentObject(send.content);
        // The claim of an earlier send under the same client id comes with the room (see resends).
        const lookup = () => sql.one(c.nk,
            'SELECT r.kind, r.last_seq, m.active, o.active AS other_active, EXISTS (SELECT 1 FROM user_edge '
            + '  WHERE source_id = $3::uuid AND destination_id = $2::uuid AND state = 3) AS blocked, '
            + resends.claimColumns + ' FROM quillo_rooms r '
            + 'LEFT JOIN quillo_room_members m ON m.room_id = r.id AND m.user_id = $2::uuid '
            + 'LEFT JOIN quillo_room_members o ON o.room_id = r.id AND o.user_id = $3::uuid '
            + 'LEFT JOIN quillo_sent_ids s ON s.sender_id = $2::uuid AND s.client_id = $4 AND s.create_ms > $5 '
            + 'WHERE r.id = $1 AND NOT r.closed', [ch.id, c.userId, other, resends.idIn(content), resends.oldest(c)]);
        let found = lookup();
        if (!found && isDirect && !sql.one(c.nk, 'SELECT 1 AS x FROM quillo_rooms WHERE id = $1', [ch.id])) {
            rooms.ensureDirect(c.nk, ch, '');
            found = lookup();
        }
        if (!found) {
            // A closed one-to-one room takes nothing more.
            if (isDirect)
                refuse('NOT_MEMBER', Grpc.PermissionDenied);
            return envelope;
        }
        const checked = messages.check(content);
        let stale = checked.clientId === '' ? null : resends.screen(c, ch, checked.clientId, resends.claimIn(found));
        if (!sql.bool(found, 'active'))
            refuse('NOT_MEMBER', Grpc.PermissionDenied);
        // A block holds against a sender who joined the room before it.
        if (isDirect && sql.bool(found, 'blocked'))
            refuse('BLOCKED', Grpc.PermissionDenied);
        let medium: Medium | null = null;
        if (checked.mediaId !== '') {
            medium = media.find(c.nk, checked.mediaId);
            // Photos and files belong to the room they were uploaded for; emoticons are shared.
            if (!medium || medium.kind !== checked.mediaKind || medium.day !== checked.day
                || (checked.mediaKind === 'emoticon' ? medium.ext !== checked.ext : medium.roomId !== ch.id)
                || !media.isComplete(c, medium))
                refuse('NOT_ALLOWED');
            if (checked.mediaKind === 'file') {
                // Readers save the file under the message's name: it is the one that was checked
                // when the upload was reserved, for the bytes that arrived.
                if (messages.isExecutableName(checked.fileName))
                    refuse('BAD_FILE_TYPE');
                if (medium.name !== checked.fileName || medium.size !== checked.fileSize)
                    refuse('FILE_MISMATCH');
            }
        }
        if (checked.clientId !== '') {
            // Another send under the same id came first: answered like any resend.
            for (let tries = 0; !resends.claim(c, ch, checked.clientId, stale); ++tries) {
                if (tries === 2)
                    refuse('STILL_SENDING', Grpc.Unavailable);
                stale = resends.screen(c, ch, checked.clientId);
            }
        }

        // A user who left a one-to-one room gets it back with this message, reading from here on.
        if (isDirect && !sql.bool(found, 'other_active')) {
            const room = rooms.find(c.nk, ch.id);
            if (room) {
                const out = rooms.followups();
                rooms.enter(c, room, other, out);
                // Told once the message is stored (afterSend), not before.
                out.notify = [];
                rooms.flush(c, out);
            }
        }
        const now = nowMs();
        const numbered = sql.one(c.nk,
            'WITH r AS (UPDATE quillo_rooms SET last_seq = last_seq + 1, preview = $3, last_ms = $4, changed_ms = $4 '
            + '  WHERE id = $1 AND NOT closed AND EXISTS (SELECT 1 FROM quillo_room_members '
            + '    WHERE room_id = $1 AND user_id = $2::uuid AND active) RETURNING id, last_seq), '
            + 'm AS (UPDATE quillo_room_members AS x SET read_seq = r.last_seq FROM r '
            + '  WHERE x.room_id = r.id AND x.user_id = $2::uuid RETURNING 1), '
            + 's AS (UPDATE quillo_sent_ids AS s SET seq = r.last_seq FROM r '
            + '  WHERE s.sender_id = $2::uuid AND s.client_id = $5 AND s.session_id = $6 RETURNING 1) '
            + 'SELECT last_seq FROM r', [ch.id, c.userId, checked.preview, now, checked.clientId, c.ctx.sessionId || '']);
        // Removed from the room while the message was on its way.
        if (!numbered) {
            if (checked.clientId !== '')
                resends.release(c, checked.clientId);
            refuse('NOT_MEMBER', Grpc.PermissionDenied);
        }
        const seq = sql.num(numbered, 'last_seq');
        if (medium)
            media.addRef(c.nk, medium.id, ch.id, seq);
        content.seq = seq;
        send.content = JSON.stringify(content);
        return envelope;
    }

    // The other side of a one-to-one room who has it open nowhere is told to sync, once the
    // message is stored.
    export function afterSend(c: Call, input: nkruntime.EnvelopeChannelMessageSend): void {
        const channel = channels.parse(input.channelMessageSend.channelId);
        if (!channel || channel.mode !== channels.direct)
            return;
        const other = channels.otherUser(channel, c.userId);
        if (channels.hasJoined(c.nk, channel, other))
            return;
        if (c.nk.streamUserList({ mode: 0, subject: other }).length === 0)
            return;
        c.nk.notificationsSend([{ userId: other, subject: 'rooms changed', content: {}, code: 100, persistent: false }]);
    }

    // There is no editing: the one update a sender may make is the deletion for everyone, which
    // turns the message into its deleted form and lets its media go.
    export function beforeUpdate(c: Call, envelope: nkruntime.EnvelopeChannelMessageUpdate): nkruntime.EnvelopeChannelMessageUpdate {
        const update = envelope.channelMessageUpdate;
        sendRate.take(c, update.content || '');
        const channel = channels.parse(update.channelId);
        if (!channels.isRoom(channel) || !rules.isUuid(update.messageId))
            return envelope;
        const ch = channel as ChannelRef;
        const room = rooms.find(c.nk, ch.id);
        if (!room)
            return envelope;
        const requested = contentObject(update.content);
        if (JSON.stringify(requested) !== '{"t":"delete"}')
            refuse('NOT_ALLOWED');
        const w = channels.where(ch, 2);
        const row = sql.one(c.nk, 'SELECT sender_id::text AS sender_id, content::text AS content FROM message '
                                  + 'WHERE id = $1::uuid AND ' + w.sql, [update.messageId.toLowerCase()].concat(w.args as never[]));
        if (!row)
            fail('Message not found.', Grpc.InvalidArgument);
        if (sql.str(row, 'sender_id') !== c.userId)
            fail('Only the sender may update a message.', Grpc.InvalidArgument);
        if (!rooms.isActive(c.nk, room.id, c.userId))
            refuse('NOT_MEMBER', Grpc.PermissionDenied);
        let stored: { [key: string]: unknown } = {};
        try {
            stored = JSON.parse(sql.str(row, 'content'));
        } catch (e) {
            stored = {};
        }
        if (!messages.isVisibleType(stored.t))
            refuse('NOT_ALLOWED');
        update.content = JSON.stringify(messages.deleted(stored));
        if (stored.deleted === true)
            return envelope;
        const seq = typeof stored.seq === 'number' ? stored.seq : -1;
        if (seq === room.lastSeq)
            sql.exec(c.nk, 'UPDATE quillo_rooms SET preview = $1, changed_ms = $2 WHERE id = $3 AND last_seq = $4',
                     [messages.deletedPreview, nowMs(), room.id, seq]);
        gateway.remove(c.nk, c.settings, c.logger, media.dropRefs(c.nk, room.id, seq), []);
        return envelope;
    }

    export function beforeJoin(c: Call, envelope: nkruntime.EnvelopeChannelJoin): nkruntime.EnvelopeChannelJoin {
        const join = envelope.channelJoin;
        const target = typeof join.target === 'string' ? join.target.toLowerCase() : '';
        if (join.type === channels.joinDirect) {
            // Nakama refuses unknown users and oneself: leave those to it.
            if (!rules.isUuid(target) || target === c.userId || !users.byId(c.nk, target))
                return envelope;
            if (sql.one(c.nk, 'SELECT 1 AS x FROM user_edge WHERE source_id = $1::uuid AND destination_id = $2::uuid '
                              + 'AND state = 3', [target, c.userId]))
                refuse('BLOCKED', Grpc.PermissionDenied);
            const channel = channels.ofUsers(c.userId, target);
            rooms.ensureDirect(c.nk, channel, c.userId);
            if (join.persistence === false && rooms.find(c.nk, channel.id))
                refuse('NOT_ALLOWED');
            if (rooms.isActive(c.nk, channel.id, c.userId))
                return envelope;
            // Opening a one-to-one room one left starts it afresh for this user.
            const room = rooms.find(c.nk, channel.id);
            if (!room)
                refuse('NOT_ALLOWED');
            const out = rooms.followups();
            rooms.enter(c, room as Room, c.userId, out);
            out.notify = [];
            rooms.flush(c, out);
            return envelope;
        }
        if (join.type === channels.joinGroup && rules.isUuid(target)) {
            const room = rooms.find(c.nk, channels.ofGroup(target).id);
            if (room && !rooms.isActive(c.nk, room.id, c.userId))
                refuse('NOT_MEMBER', Grpc.PermissionDenied);
            if (room && join.persistence === false)
                refuse('NOT_ALLOWED');
        }
        return envelope;
    }

    // A member reads the history from their own joining on. Nakama's listing cannot start at a
    // point in time, so the request is narrowed to the number of messages since then (counted
    // in whole seconds, Nakama's precision), or pointed at an empty channel.
    export function beforeHistory(c: Call, request: nkruntime.ListChannelMessagesRequest): nkruntime.ListChannelMessagesRequest {
        const channel = channels.parse(request.channelId || '');
        if (channel && channel.id === emptyChannel)
            refuse('NOT_ALLOWED');
        if (!channels.isRoom(channel))
            return request;
        const ch = channel as ChannelRef;
        const member = sql.one(c.nk, 'SELECT m.active, m.floor_ms FROM quillo_room_members m JOIN quillo_rooms r '
                                     + 'ON r.id = m.room_id AND NOT r.closed WHERE m.room_id = $1 AND m.user_id = $2::uuid',
                               [ch.id, c.userId]);
        if (!member) {
            if (rooms.find(c.nk, ch.id))
                refuse('NOT_MEMBER', Grpc.PermissionDenied);
            return request;
        }
        if (!sql.bool(member, 'active'))
            refuse('NOT_MEMBER', Grpc.PermissionDenied);
        const floorSec = Math.floor(sql.num(member, 'floor_ms') / 1000);
        if (floorSec <= 0)
            return request;
        // Oldest first would begin before the floor: not offered to a member who has one.
        if (request.forward === true)
            refuse('NOT_ALLOWED');
        const limit = request.limit && request.limit > 0 ? Math.min(request.limit, 100) : 1;
        let visible: number;
        if (!request.cursor) {
            const w = channels.where(ch, 1);
            const row = sql.one(c.nk, 'SELECT count(*) AS n FROM (SELECT 1 FROM message WHERE ' + w.sql
                                      + ' AND create_time >= to_timestamp($5) LIMIT $6) AS x', w.args.concat([floorSec, limit]));
            visible = sql.num(row, 'n');
        } else {
            // The page the cursor asks for, newest first: the messages since the floor lead it.
            const page = c.nk.channelMessagesList(ch.id, limit, false, request.cursor);
            visible = 0;
            for (const m of page.messages || []) {
                if (Number(m.createTime) < floorSec)
                    break;
                ++visible;
            }
        }
        if (visible === 0) {
            request.channelId = emptyChannel;
            request.cursor = '';
            return request;
        }
        request.limit = visible;
        return request;
    }
}

// Quillo's chat rooms over Nakama's channels: a one-to-one room per direct-message channel (made
// when either user joins it) and group rooms with an owner, each a Nakama group whose only
// administrator is the module's own rooms account, so that members join its channel and nothing
// else. Per room the members with their join order, read mark and history floor, the last
// sequence number, the preview and the title.
interface Room {
    id: string;
    channel: ChannelRef;
    group: boolean;
    title: string;
    ownerId: string;
    lastSeq: number;
}

namespace rooms {
    export const maxMembers = 100;
    // An application notification: the user's rooms changed, sync them.
    const roomsChanged = 100;

    // What a change leaves to do once its rows are written: system messages, sockets to take out of
    // a channel, users to tell, media to remove.
    export interface Followups {
        posts: { channel: ChannelRef; content: { [key: string]: unknown } }[];
        unjoin: { userId: string; channel: ChannelRef }[];
        notify: string[];
        media: gateway.Medium[];
    }

    export function followups(): Followups {
        return { posts: [], unjoin: [], notify: [], media: [] };
    }

    export function find(nk: nkruntime.Nakama, roomId: string): Room | null {
        const row = sql.one(nk, 'SELECT kind, title, owner_id::text AS owner_id, last_seq FROM quillo_rooms '
                                + 'WHERE id = $1 AND NOT closed', [roomId]);
        const channel = channels.parse(roomId);
        if (!row || !channel)
            return null;
        return { id: roomId, channel: channel, group: sql.num(row, 'kind') === channels.joinGroup,
                 title: sql.str(row, 'title'), ownerId: sql.str(row, 'owner_id'), lastSeq: sql.num(row, 'last_seq') };
    }

    export function isActive(nk: nkruntime.Nakama, roomId: string, userId: string): boolean {
        return sql.one(nk, 'SELECT 1 AS x FROM quillo_room_members WHERE room_id = $1 AND user_id = $2::uuid AND active',
                       [roomId, userId]) !== null;
    }

    // BAD_REQUEST for text that is no room id, NOT_MEMBER unless the user is a present member.
    export function memberRoom(c: Call, roomId: string): Room {
        const channel = channels.parse(roomId);
        if (!channels.isRoom(channel))
            badRequest();
        const room = find(c.nk, (channel as ChannelRef).id);
        if (!room || !isActive(c.nk, room.id, c.userId))
            return refuse('NOT_MEMBER', Grpc.PermissionDenied);
        return room;
    }

    function touch(nk: nkruntime.Nakama, roomId: string): void {
        sql.exec(nk, 'UPDATE quillo_rooms SET changed_ms = $1 WHERE id = $2', [nowMs(), roomId]);
    }

    // The account that administers every group room; made once.
    export function ownerAccount(nk: nkruntime.Nakama): string {
        return sql.str(sql.one(nk, "SELECT value FROM quillo_meta WHERE key = 'rooms_account'"), 'value');
    }

    // Both users are members of a one-to-one room from its start; it shows in a user's list once the
    // user opened it or a message is in it.
    export function ensureDirect(nk: nkruntime.Nakama, channel: ChannelRef, opener: string): void {
        const now = nowMs();
        sql.exec(nk, 'INSERT INTO quillo_rooms (id, kind, user_one, user_two, create_ms, changed_ms) '
                     + 'VALUES ($1, $2, $3::uuid, $4::uuid, $5, $5) ON CONFLICT (id) DO NOTHING',
                 [channel.id, channels.joinDirect, channel.userOne, channel.userTwo, now]);
        sql.exec(nk, 'INSERT INTO quillo_room_members (room_id, user_id, join_order, entered_ms, changed_ms) '
                     + 'VALUES ($1, $2::uuid, 1, $4, $4), ($1, $3::uuid, 2, $4, $4) ON CONFLICT DO NOTHING',
                 [channel.id, channel.userOne, channel.userTwo, now]);
        if (opener !== '')
            sql.exec(nk, 'UPDATE quillo_room_members SET opened = TRUE, changed_ms = $1 WHERE room_id = $2 '
                         + 'AND user_id = $3::uuid AND NOT opened', [now, channel.id, opener]);
    }

    function memberMessage(nk: nkruntime.Nakama, userId: string, seq: number): { [key: string]: unknown } {
        const o: { [key: string]: unknown } = { t: 'member', user: userId, seq: seq };
        const user = users.byId(nk, userId);
        if (user) {
            const card = users.card(user);
            for (const key in card)
                o[key] = card[key];
        }
        return o;
    }

    // Nakama writes its own notes of group joins and departures into the group's channel; Quillo's
    // rooms tell of members with their own system messages, so those notes go.
    function dropGroupNotes(nk: nkruntime.Nakama, channel: ChannelRef): void {
        const w = channels.where(channel, 1);
        sql.exec(nk, 'DELETE FROM message WHERE ' + w.sql + ' AND code <> 0', w.args);
    }

    // Makes the user a present member again (or for the first time), reading from now on.
    export function enter(c: Call, room: Room, userId: string, out: Followups): void {
        const now = nowMs();
        if (room.group) {
            c.nk.groupUsersAdd(room.channel.groupId, [userId]);
            dropGroupNotes(c.nk, room.channel);
        }
        sql.exec(c.nk,
            'INSERT INTO quillo_room_members (room_id, user_id, join_order, read_seq, floor_ms, entered_ms, changed_ms, active, opened) '
            + 'VALUES ($1, $2::uuid, (SELECT COALESCE(MAX(join_order), 0) + 1 FROM quillo_room_members WHERE room_id = $1), '
            + '$3, $4, $4, $4, TRUE, TRUE) ON CONFLICT (room_id, user_id) DO UPDATE SET join_order = EXCLUDED.join_order, '
            + 'read_seq = EXCLUDED.read_seq, floor_ms = EXCLUDED.floor_ms, entered_ms = EXCLUDED.entered_ms, '
            + 'changed_ms = EXCLUDED.changed_ms, active = TRUE, opened = TRUE',
            [room.id, userId, room.lastSeq, now]);
        touch(c.nk, room.id);
        out.posts.push({ channel: room.channel, content: memberMessage(c.nk, userId, room.lastSeq) });
        out.notify.push(userId);
    }

    // Nobody is left to read the room: its messages and media go.
    function closeRoom(c: Call, room: Room, out: Followups): void {
        sql.exec(c.nk, 'UPDATE quillo_rooms SET closed = TRUE, owner_id = NULL, changed_ms = $1 WHERE id = $2',
                 [nowMs(), room.id]);
        out.media = out.media.concat(media.dropRefs(c.nk, room.id, null), media.dropRoom(c.nk, room.id));
        const w = channels.where(room.channel, 1);
        sql.exec(c.nk, 'DELETE FROM message WHERE ' + w.sql, w.args);
        if (room.group) {
            try {
                c.nk.groupDelete(room.channel.groupId);
            } catch (e) {
                c.logger.warn('group of a closed room not deleted: %s', describe(e));
            }
        }
    }

    export function drop(c: Call, room: Room, userId: string, out: Followups): void {
        const now = nowMs();
        sql.exec(c.nk, 'UPDATE quillo_room_members SET active = FALSE, changed_ms = $1 WHERE room_id = $2 AND user_id = $3::uuid',
                 [now, room.id, userId]);
        out.unjoin.push({ userId: userId, channel: room.channel });
        out.notify.push(userId);
        if (!room.group) {
            touch(c.nk, room.id);
            out.posts.push({ channel: room.channel, content: { t: 'left', user: userId } });
            return;
        }
        try {
            c.nk.groupUsersKick(room.channel.groupId, [userId]);
            dropGroupNotes(c.nk, room.channel);
        } catch (e) {
            c.logger.warn('member not removed from the group: %s', describe(e));
        }
        // Whoever leaves last closes the room, even when two leave at once.
        const closed = sql.one(c.nk, 'UPDATE quillo_rooms SET closed = TRUE WHERE id = $1 AND NOT closed AND NOT EXISTS '
                                     + '(SELECT 1 FROM quillo_room_members WHERE room_id = $1 AND active) RETURNING id',
                               [room.id]);
        if (closed) {
            closeRoom(c, room, out);
            return;
        }
        touch(c.nk, room.id);
        out.posts.push({ channel: room.channel, content: { t: 'left', user: userId } });
        // Ownership passes to the member who has been in the room longest.
        const heir = sql.one(c.nk, 'UPDATE quillo_rooms SET owner_id = (SELECT user_id FROM quillo_room_members '
                                   + 'WHERE room_id = $1 AND active ORDER BY join_order LIMIT 1) '
                                   + 'WHERE id = $1 AND owner_id = $2::uuid RETURNING owner_id::text AS owner_id',
                             [room.id, userId]);
        if (heir && sql.str(heir, 'owner_id') !== '')
            out.posts.push({ channel: room.channel, content: { t: 'owner', user: sql.str(heir, 'owner_id') } });
    }

    export function flush(c: Call, out: Followups): void {
        for (const post of out.posts) {
            try {
                c.nk.channelMessageSend(post.channel.id, post.content, null, null, true);
            } catch (e) {
                c.logger.warn('system message not posted: %s', describe(e));
            }
        }
        for (const u of out.unjoin)
            channels.unjoin(c.nk, u.channel, u.userId);
        const notes: nkruntime.NotificationRequest[] = [];
        for (const userId of out.notify.filter((id, i, all) => all.indexOf(id) === i))
            notes.push({ userId: userId, subject: 'rooms changed', content: {}, code: roomsChanged, persistent: false });
        if (notes.length > 0)
            c.nk.notificationsSend(notes);
        gateway.remove(c.nk, c.settings, c.logger, out.media, []);
    }

    function userIds(texts: string[], self: string): string[] {
        const out: string[] = [];
        for (const t of texts) {
            if (!rules.isUuid(t))
                badRequest();
            const id = t.toLowerCase();
            if (id !== self && out.indexOf(id) < 0)
                out.push(id);
        }
        return out;
    }

    function requireFriends(nk: nkruntime.Nakama, userId: string, others: string[]): void {
        if (others.length === 0)
            return;
        const row = sql.one(nk, 'SELECT count(*) AS n FROM user_edge WHERE source_id = $1::uuid '
                                + 'AND destination_id = ANY($2::uuid[]) AND state = 0', [userId, others]);
        if (sql.num(row, 'n') !== others.length)
            refuse('NOT_FRIEND', Grpc.PermissionDenied);
    }

    export function list(c: Call, since: number): { [key: string]: unknown } {
        const now = nowMs();
        // A change at the very millisecond of `since` is listed again rather than missed.
        const rows = sql.rows(c.nk,
            "SELECT r.id, r.kind, r.title, r.last_seq, r.preview, r.last_ms, m.active, m.opened, m.entered_ms, "
            + "COALESCE(u.username, '') AS username, COALESCE(u.display_name, '') AS display_name, "
            + "COALESCE(u.avatar_url, '') AS avatar_url "
            + 'FROM quillo_room_members m JOIN quillo_rooms r ON r.id = m.room_id '
            + 'LEFT JOIN users u ON r.kind = $2 AND u.id = (CASE WHEN r.user_one = m.user_id THEN r.user_two ELSE r.user_one END) '
            + 'WHERE m.user_id = $1::uuid AND ($3::bigint = 0 OR r.changed_ms >= $3::bigint OR m.changed_ms >= $3::bigint) '
            + 'ORDER BY r.last_ms DESC',
            [c.userId, channels.joinDirect, since]);
        const out: { [key: string]: unknown }[] = [];
        for (const row of rows) {
            const id = sql.str(row, 'id');
            const kind = sql.num(row, 'kind');
            const lastSeq = sql.num(row, 'last_seq');
            if (!sql.bool(row, 'active')) {
                if (since > 0)
                    out.push({ roomId: id, left: true });
                continue;
            }
            if (kind === channels.joinDirect && !sql.bool(row, 'opened') && lastSeq === 0)
                continue;
            const channel = channels.parse(id) as ChannelRef;
            const o: { [key: string]: unknown } = { roomId: id, kind: kind, lastSeq: lastSeq };
            if (kind === channels.joinGroup) {
                o.target = channel.groupId;
                o.title = sql.str(row, 'title');
            } else {
                o.target = channels.otherUser(channel, c.userId);
                const name = sql.str(row, 'display_name');
                o.title = name === '' ? sql.str(row, 'username') : name;
                if (sql.str(row, 'avatar_url') !== '')
                    o.avatar = sql.str(row, 'avatar_url');
            }
            // What was said before the user (re-)entered is not theirs to see.
            const lastMs = sql.num(row, 'last_ms');
            const seen = lastMs >= sql.num(row, 'entered_ms');
            o.preview = seen ? sql.str(row, 'preview') : '';
            o.lastMs = seen ? lastMs : 0;
            out.push(o);
        }
        return { rooms: out, serverMs: now };
    }

    export function state(c: Call, room: Room): { [key: string]: unknown } {
        const rows = sql.rows(c.nk, 'SELECT user_id::text AS user_id, read_seq FROM quillo_room_members '
                                    + 'WHERE room_id = $1 AND active ORDER BY join_order', [room.id]);
        const members = rows.map((r) => ({ userId: sql.str(r, 'user_id'), readSeq: sql.num(r, 'read_seq') }));
        const cards: { [id: string]: unknown } = {};
        for (const u of users.byIds(c.nk, members.map((m) => m.userId)))
            cards[u.id] = users.card(u);
        const o: { [key: string]: unknown } = { members: members, users: cards, lastSeq: room.lastSeq };
        if (room.group && room.ownerId !== '')
            o.owner = room.ownerId;
        return o;
    }

    export function read(c: Call, room: Room, seq: number): void {
        const mark = Math.min(seq, room.lastSeq);
        const changed = sql.exec(c.nk, 'UPDATE quillo_room_members SET read_seq = $1 WHERE room_id = $2 AND user_id = $3::uuid '
                                       + 'AND read_seq < $1', [mark, room.id, c.userId]);
        if (changed < 1)
            return;
        // Read marks are many: delivered to whoever is in the room now, not kept in the history.
        c.nk.channelMessageSend(room.id, { t: 'read', user: c.userId, seq: mark }, c.userId, c.ctx.username || '', false);
    }

    export function createGroup(c: Call, titleText: string, memberTexts: string[]): string {
        const title = rules.title(titleText);
        const members = userIds(memberTexts, c.userId);
        if (members.length === 0)
            refuse('NO_MEMBERS');
        if (members.length + 1 > maxMembers)
            refuse('TOO_MANY_MEMBERS');
        requireFriends(c.nk, c.userId, members);

        const owner = ownerAccount(c.nk);
        // Nakama's group names are unique; the title lives with the room.
        const group = c.nk.groupCreate(owner, 'quillo-' + c.nk.uuidv4(), owner, null, null, null, false, null, maxMembers + 1);
        const channel = channels.ofGroup(group.id);
        c.nk.groupUsersAdd(group.id, [c.userId].concat(members));
        dropGroupNotes(c.nk, channel);
        const now = nowMs();
        sql.exec(c.nk, 'INSERT INTO quillo_rooms (id, kind, group_id, title, owner_id, create_ms, changed_ms) '
                       + 'VALUES ($1, $2, $3::uuid, $4, $5::uuid, $6, $6)',
                 [channel.id, channels.joinGroup, group.id, title, c.userId, now]);
        sql.exec(c.nk, 'INSERT INTO quillo_room_members (room_id, user_id, join_order, entered_ms, changed_ms, opened) '
                       + 'SELECT $1, u.id, u.n, $3, $3, TRUE FROM unnest($2::uuid[]) WITH ORDINALITY AS u (id, n)',
                 [channel.id, [c.userId].concat(members), now]);
        const out = followups();
        out.notify = members;
        flush(c, out);
        return channel.id;
    }

    export function rename(c: Call, room: Room, titleText: string): string {
        if (!room.group)
            refuse('NOT_GROUP');
        if (room.ownerId !== c.userId)
            refuse('NOT_OWNER', Grpc.PermissionDenied);
        const title = rules.title(titleText);
        sql.exec(c.nk, 'UPDATE quillo_rooms SET title = $1, changed_ms = $2 WHERE id = $3', [title, nowMs(), room.id]);
        c.nk.channelMessageSend(room.id, { t: 'title', title: title }, null, null, true);
        return title;
    }

    export function invite(c: Call, room: Room, memberTexts: string[]): void {
        if (!room.group)
            refuse('NOT_GROUP');
        let members = userIds(memberTexts, c.userId);
        if (memberTexts.length === 0)
            refuse('NO_MEMBERS');
        members = members.filter((m) => !isActive(c.nk, room.id, m));
        requireFriends(c.nk, c.userId, members);
        const row = sql.one(c.nk, 'SELECT count(*) AS n FROM quillo_room_members WHERE room_id = $1 AND active', [room.id]);
        if (sql.num(row, 'n') + members.length > maxMembers)
            refuse('TOO_MANY_MEMBERS');
        const out = followups();
        for (const member of members)
            enter(c, room, member, out);
        flush(c, out);
    }

    export function kick(c: Call, room: Room, targetText: string): void {
        if (!room.group)
            refuse('NOT_GROUP');
        if (room.ownerId !== c.userId)
            refuse('NOT_OWNER', Grpc.PermissionDenied);
        if (!rules.isUuid(targetText))
            badRequest();
        const target = targetText.toLowerCase();
        if (target === c.userId)
            refuse('NOT_ALLOWED');
        if (!isActive(c.nk, room.id, target))
            refuse('NOT_MEMBER', Grpc.PermissionDenied);
        const out = followups();
        drop(c, room, target, out);
        flush(c, out);
    }

    export function leave(c: Call, room: Room): void {
        const out = followups();
        drop(c, room, c.userId, out);
        flush(c, out);
    }

    // Before an account goes: groups carry on without the user (ownership passes on); a
    // one-to-one room cannot, so it closes for the other side too.
    export function leaveAll(c: Call, userId: string): void {
        const out = followups();
        const ids = sql.rows(c.nk, 'SELECT room_id FROM quillo_room_members WHERE user_id = $1::uuid AND active '
                                   + 'UNION SELECT id AS room_id FROM quillo_rooms WHERE kind = $2 AND NOT closed '
                                   + 'AND (user_one = $1::uuid OR user_two = $1::uuid)', [userId, channels.joinDirect])
            .map((r) => sql.str(r, 'room_id'));
        for (const id of ids) {
            const room = find(c.nk, id);
            if (!room)
                continue;
            if (room.group) {
                drop(c, room, userId, out);
                continue;
            }
            const other = channels.otherUser(room.channel, userId);
            if (isActive(c.nk, room.id, other))
                drop(c, room, other, out);
            closeRoom(c, room, out);
        }
        // The user's own sockets close with the account; only the others hear of it.
        out.notify = out.notify.filter((id) => id !== userId);
        out.posts = out.posts.filter((p) => p.channel.mode !== channels.direct);
        flush(c, out);
    }
}

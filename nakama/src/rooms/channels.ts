// A channel id "<mode>.<subject>.<subcontext>.<label>": room "2...<name>", group "3.<group id>..",
// direct message "4.<lower user id>.<higher user id>.". Chat rooms are the group and direct ones.
interface ChannelRef {
    mode: number;
    id: string;
    roomName: string;
    groupId: string;
    userOne: string;
    userTwo: string;
}

namespace channels {
    export const room = 2;
    export const group = 3;
    export const direct = 4;
    // The join request's type: what the room list's `kind` tells the client to join with.
    export const joinDirect = 2;
    export const joinGroup = 3;
    export const nobody = '00000000-0000-0000-0000-000000000000';

    export function ofGroup(groupId: string): ChannelRef {
        const g = groupId.toLowerCase();
        return { mode: group, id: '3.' + g + '..', roomName: '', groupId: g, userOne: '', userTwo: '' };
    }

    export function ofUsers(a: string, b: string): ChannelRef {
        const x = a.toLowerCase(), y = b.toLowerCase();
        const one = x < y ? x : y, two = x < y ? y : x;
        return { mode: direct, id: '4.' + one + '.' + two + '.', roomName: '', groupId: '', userOne: one, userTwo: two };
    }

    function isValidRoomName(name: string): boolean {
        if (name === '' || text.utf8Bytes(name) > 64 || name.indexOf('.') >= 0)
            return false;
        for (let i = 0; i < name.length; ++i) {
            const u = name.charCodeAt(i);
            if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
                return false;
        }
        return true;
    }

    // Nothing for text that is not a well-formed channel id.
    export function parse(s: string): ChannelRef | null {
        if (typeof s !== 'string' || s.length > 200)
            return null;
        const parts = s.split('.');
        if (parts.length !== 4)
            return null;
        if (parts[0] === '2' && parts[1] === '' && parts[2] === '' && isValidRoomName(parts[3]))
            return { mode: room, id: s, roomName: parts[3], groupId: '', userOne: '', userTwo: '' };
        if (parts[0] === '3' && rules.isUuid(parts[1]) && parts[2] === '' && parts[3] === ''
            && parts[1] === parts[1].toLowerCase())
            return ofGroup(parts[1]);
        if (parts[0] === '4' && rules.isUuid(parts[1]) && rules.isUuid(parts[2]) && parts[3] === '' && parts[1] < parts[2]
            && parts[1] === parts[1].toLowerCase() && parts[2] === parts[2].toLowerCase())
            return ofUsers(parts[1], parts[2]);
        return null;
    }

    export function isRoom(c: ChannelRef | null): boolean {
        return c !== null && (c.mode === group || c.mode === direct);
    }

    export function otherUser(c: ChannelRef, userId: string): string {
        return c.userOne === userId ? c.userTwo : c.userOne;
    }

    export function stream(c: ChannelRef): nkruntime.Stream {
        if (c.mode === group)
            return { mode: group, subject: c.groupId };
        if (c.mode === direct)
            return { mode: direct, subject: c.userOne, subcontext: c.userTwo };
        return { mode: room, label: c.roomName };
    }

    // The stored messages of a channel in Nakama's message table.
    export function where(c: ChannelRef, first: number): { sql: string; args: unknown[] } {
        const n = (k: number) => '$' + (first + k);
        return {
            sql: 'stream_mode = ' + n(0) + ' AND stream_subject = ' + n(1) + '::uuid AND stream_descriptor = ' + n(2)
                + '::uuid AND stream_label = ' + n(3),
            args: [c.mode, c.mode === group ? c.groupId : c.mode === direct ? c.userOne : nobody,
                   c.mode === direct ? c.userTwo : nobody, c.roomName],
        };
    }

    // True when the user has a socket joined to the channel.
    export function hasJoined(nk: nkruntime.Nakama, c: ChannelRef, userId: string): boolean {
        return nk.streamUserList(stream(c)).some((p) => p.userId === userId);
    }

    export function unjoin(nk: nkruntime.Nakama, c: ChannelRef, userId: string): void {
        const s = stream(c);
        for (const p of nk.streamUserList(s))
            if (p.userId === userId)
                nk.streamUserKick(p, s);
    }
}

// The room RPCs: the room list, a room's state, read marks, groups and leaving.
namespace roomFunctions {
    // Enough for a full group plus a few ids the server then drops (the caller, repeats).
    const maxListedIds = 2 * rooms.maxMembers;

    export function list(c: Call): string {
        const p = new Payload(c.payload, ['since']);
        const since = p.integer('since');
        users.requireMember(c.nk, c.userId);
        housekeeping.maybeRun(c);
        const out = rooms.list(c, since);
        // What the client shows beside photos and files.
        out.mediaKeepDays = Math.round(c.settings.mediaKeepSec / (24 * 60 * 60));
        return answer(out);
    }

    export function state(c: Call): string {
        const p = new Payload(c.payload, ['roomId'], ['roomId']);
        users.requireMember(c.nk, c.userId);
        return answer(rooms.state(c, rooms.memberRoom(c, p.text('roomId'))));
    }

    export function read(c: Call): string {
        const p = new Payload(c.payload, ['roomId', 'seq'], ['roomId', 'seq']);
        const seq = p.integer('seq');
        users.requireMember(c.nk, c.userId);
        rooms.read(c, rooms.memberRoom(c, p.text('roomId')), seq);
        return answer();
    }

    export function createGroup(c: Call): string {
        const p = new Payload(c.payload, ['title', 'members'], ['title', 'members']);
        const members = p.textList('members', maxListedIds);
        const title = p.text('title');
        users.requireMember(c.nk, c.userId);
        return answer({ roomId: rooms.createGroup(c, title, members) });
    }

    export function rename(c: Call): string {
        const p = new Payload(c.payload, ['roomId', 'title'], ['roomId', 'title']);
        users.requireMember(c.nk, c.userId);
        const room = rooms.memberRoom(c, p.text('roomId'));
        return answer({ title: rooms.rename(c, room, p.text('title')) });
    }

    export function invite(c: Call): string {
        const p = new Payload(c.payload, ['roomId', 'members'], ['roomId', 'members']);
        const members = p.textList('members', maxListedIds);
        users.requireMember(c.nk, c.userId);
        rooms.invite(c, rooms.memberRoom(c, p.text('roomId')), members);
        return answer();
    }

    export function kick(c: Call): string {
        const p = new Payload(c.payload, ['roomId', 'userId'], ['roomId', 'userId']);
        users.requireMember(c.nk, c.userId);
        rooms.kick(c, rooms.memberRoom(c, p.text('roomId')), p.text('userId'));
        return answer();
    }

    export function leave(c: Call): string {
        const p = new Payload(c.payload, ['roomId'], ['roomId']);
        users.requireMember(c.nk, c.userId);
        rooms.leave(c, rooms.memberRoom(c, p.text('roomId')));
        return answer();
    }
}

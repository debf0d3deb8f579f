// The functions of a signed-in member: profile, account information, password change, account
// deletion, support inquiries and the desktop activity report.
namespace account {
    function memberRecord(c: Call): UserRecord {
        users.requireMember(c.nk, c.userId);
        const user = users.byId(c.nk, c.userId);
        if (!user)
            return refuse('SIGNUP_REQUIRED', Grpc.PermissionDenied);
        return user;
    }

    // WRONG_PASSWORD, or LOGIN_LOCKED from the sign-in guard: a stolen session cannot try passwords.
    function requirePassword(c: Call, userId: string, password: string): void {
        if (password === '' || password.length > 1024 || !passwords.verify(c.nk, c.settings, userId, password))
            refuse('WRONG_PASSWORD');
    }

    function photoIdOf(avatar: string): string {
        return avatar.indexOf('p:') === 0 ? avatar.substring(2) : '';
    }

    export function updateProfile(c: Call): string {
        const p = new Payload(c.payload, ['nickname', 'avatar', 'bubble', 'status', 'statusIcon']);
        const nickname = p.optionalText('nickname');
        const avatar = p.optionalText('avatar');
        const bubble = p.optionalText('bubble');
        const status = p.optionalText('status');
        const statusIcon = p.optionalText('statusIcon');
        const user = memberRecord(c);

        if (nickname !== undefined)
            user.displayName = rules.nickname(nickname);
        let droppedPhoto = '';
        if (avatar !== undefined && avatar !== user.avatarUrl) {
            const photo = photoIdOf(avatar);
            if (avatar !== '' && !(photo === '' ? catalog.contains(c.nk, avatar)
                                                : avatars.isUsable(c.nk, c.settings, c.logger, photo, c.userId)))
                refuse('BAD_AVATAR');
            droppedPhoto = photoIdOf(user.avatarUrl);
            user.avatarUrl = avatar;
        }
        if (bubble !== undefined)
            user.metadata.bubble = rules.bubble(bubble);
        if (status !== undefined)
            user.metadata.status = rules.status(status);
        if (statusIcon !== undefined)
            user.metadata.statusIcon = rules.statusIcon(statusIcon);
        c.nk.accountUpdateId(user.id, null, user.displayName, null, null, null, user.avatarUrl, user.metadata);
        // The runtime skips an empty avatar; clearing it is a plain update.
        if (user.avatarUrl === '')
            sql.exec(c.nk, "UPDATE users SET avatar_url = '' WHERE id = $1::uuid", [user.id]);
        // A replaced photo is no longer anybody's avatar: its picture goes.
        if (droppedPhoto !== '')
            avatars.remove(c.nk, c.settings, c.logger, droppedPhoto);
        return answer(users.card(user));
    }

    export function info(c: Call): string {
        new Payload(c.payload, []);
        const user = memberRecord(c);
        const row = sql.one(c.nk, 'SELECT country, joined_ms FROM quillo_members WHERE user_id = $1::uuid', [user.id]);
        return answer({ kelId: user.username, email: user.email, country: sql.str(row, 'country'),
                        joinedMs: sql.num(row, 'joined_ms') });
    }

    export function changePassword(c: Call): string {
        const p = new Payload(c.payload, ['current', 'password'], ['current', 'password']);
        const current = p.text('current');
        const password = p.text('password');
        const user = memberRecord(c);
        rules.password(password);
        requirePassword(c, user.id, current);
        if (password === current)
            refuse('SAME_PASSWORD');
        c.nk.linkEmail(user.id, user.email, password);
        // Every session ends; the caller signs in again with the new password.
        users.endSessions(c.nk, c.logger, user.id);
        return answer();
    }

    export function remove(c: Call): string {
        const p = new Payload(c.payload, ['password'], ['password']);
        const password = p.text('password');
        const user = memberRecord(c);
        requirePassword(c, user.id, password);

        const addressHash = crypto.addressHash(c.nk, c.settings, user.email);
        rooms.leaveAll(c, user.id);
        const photos = avatars.forgetOwner(c.nk, user.id);
        sql.exec(c.nk, 'DELETE FROM quillo_inquiries WHERE user_id = $1::uuid', [user.id]);
        sql.exec(c.nk, 'DELETE FROM quillo_members WHERE user_id = $1::uuid', [user.id]);
        passwords.forget(c.nk, user.id);
        codes.forget(c.nk, addressHash);
        mail.forget(c.nk, addressHash);
        // Notifications the user caused (friend requests) name the user in other inboxes.
        sql.exec(c.nk, 'DELETE FROM notification WHERE sender_id = $1::uuid', [user.id]);
        // Nakama deletes a user's messages with the account; what they said in groups stays, under
        // their name, as the system user's.
        sql.exec(c.nk, "UPDATE message SET sender_id = '00000000-0000-0000-0000-000000000000' WHERE sender_id = $1::uuid",
                 [user.id]);
        users.endSessions(c.nk, c.logger, user.id);
        c.nk.accountDeleteId(user.id, false);
        gateway.remove(c.nk, c.settings, c.logger, [], photos);
        c.logger.info('account deleted');
        return answer();
    }

    export function inquiry(c: Call): string {
        const p = new Payload(c.payload, ['body', 'appVersion'], ['body']);
        const bodyText = p.text('body');
        const versionText = p.text('appVersion');
        const user = memberRecord(c);
        const body = rules.inquiry(bodyText);
        const version = rules.appVersion(versionText);
        sql.exec(c.nk, 'INSERT INTO quillo_inquiries (id, user_id, body, app_version, create_ms) VALUES ($1, $2::uuid, $3, $4, $5)',
                 [crypto.randomHex(c.nk, 32), user.id, body, version, nowMs()]);
        return answer();
    }

    export function desktopActive(c: Call): string {
        new Payload(c.payload, []);
        users.requireMember(c.nk, c.userId);
        sql.exec(c.nk, 'UPDATE quillo_members SET desktop_active_ms = $1 WHERE user_id = $2::uuid', [nowMs(), c.userId]);
        return answer();
    }

    export function characterList(c: Call): string {
        const p = new Payload(c.payload, ['kind']);
        const kind = p.optionalText('kind');
        if (kind !== undefined && !catalog.isKind(kind))
            refuse('BAD_KIND');
        return answer({ items: catalog.items(c.nk, kind || '').map((i) => ({ code: i.code, kind: i.kind, ver: i.ver })) });
    }

    // Callable by a guest session too: the sign-up wizard uploads the photo before the account exists.
    export function avatarUpload(c: Call): string {
        new Payload(c.payload, []);
        return answer(avatars.reserve(c.nk, c.settings, c.userId));
    }
}

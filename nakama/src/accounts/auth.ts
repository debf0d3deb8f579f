// The functions a guest (device) session calls before an account exists: user-ID check, e-mail
// codes, sign-up, password reset and the user-ID reminder.
namespace auth {
    const signupPurpose = 'signup';
    const resetPurpose = 'reset';

    function purposeOf(p: Payload): string {
        const purpose = p.text('purpose');
        if (purpose !== signupPurpose && purpose !== resetPurpose)
            badRequest();
        return purpose;
    }

    function codeMail(to: string, purpose: string, code: string, lifetimeSec: number): mail.Message {
        const what = purpose === signupPurpose ? '회원가입' : '비밀번호 찾기';
        return {
            to: to,
            subject: '[Quillo] ' + what + ' 인증번호',
            body: 'Quillo ' + what + ' 인증번호는 ' + code + ' 입니다.\n' + Math.floor((lifetimeSec + 59) / 60)
                + '분 안에 앱에 입력해 주세요.\n\n요청하지 않으셨다면 이 메일을 무시하셔도 됩니다.\n',
        };
    }

    // The bearer token of the calling session, for the sessions that already signed up.
    function sessionToken(ctx: nkruntime.Context): string {
        const values = ctx.headers ? ctx.headers['Authorization'] || ctx.headers['authorization'] : undefined;
        const header = values && values.length > 0 ? values[0] : '';
        return header.indexOf('Bearer ') === 0 ? header.substring(7) : '';
    }

    export function checkId(c: Call): string {
        const p = new Payload(c.payload, ['kelId'], ['kelId']);
        const kelId = rules.kelId(text.trimmed(p.text('kelId')));
        if (users.usernameTaken(c.nk, kelId))
            refuse('ID_TAKEN', Grpc.AlreadyExists);
        return answer();
    }

    export function sendCode(c: Call): string {
        const p = new Payload(c.payload, ['email', 'purpose'], ['email', 'purpose']);
        const emailText = p.text('email');
        const purpose = purposeOf(p);
        const address = rules.email(emailText);
        const known = users.byEmail(c.nk, address) !== null;
        if (purpose === signupPurpose && known)
            refuse('EMAIL_TAKEN', Grpc.AlreadyExists);
        if (purpose === resetPurpose && !known)
            refuse('EMAIL_NOT_FOUND', Grpc.NotFound);
        const addressHash = crypto.addressHash(c.nk, c.settings, address);
        const code = crypto.sixDigits(c.nk);
        // The code counts once the mail is out: a failed mail leaves the previous code as it was.
        mail.send(c.nk, c.settings, c.logger, addressHash, codeMail(address, purpose, code, c.settings.codeLifetimeSec));
        codes.store(c.nk, c.settings, addressHash, purpose, code);
        return answer();
    }

    export function checkCode(c: Call): string {
        const p = new Payload(c.payload, ['email', 'purpose', 'code'], ['email', 'purpose', 'code']);
        const emailText = p.text('email');
        const code = text.trimmed(p.text('code'));
        const purpose = purposeOf(p);
        codes.verify(c.nk, c.settings, crypto.addressHash(c.nk, c.settings, rules.email(emailText)), purpose, code, false);
        return answer();
    }

    export function signup(c: Call): string {
        const keys = ['email', 'code', 'password', 'kelId', 'nickname', 'birth', 'country', 'avatar', 'bubble', 'agree'];
        const p = new Payload(c.payload, keys.concat(['referrer']), keys);
        // Type checks of every key first, so that a wrong type is BAD_REQUEST whatever else is wrong.
        const emailText = p.text('email');
        const code = text.trimmed(p.text('code'));
        const password = p.text('password');
        const kelIdText = p.text('kelId');
        const nicknameText = p.text('nickname');
        const birthText = p.text('birth');
        const countryText = p.text('country');
        const avatar = p.text('avatar');
        const bubbleText = p.text('bubble');
        const referrerText = text.trimmed(p.text('referrer')).toLowerCase();
        const agreed = p.boolean('agree');

        const token = sessionToken(c.ctx);
        const tokenHash = token === '' ? '' : crypto.tokenHash(c.nk, token);
        if (users.isMember(c.nk, c.userId)
            || (tokenHash !== '' && sql.one(c.nk, 'SELECT 1 AS x FROM quillo_signup_sessions WHERE token_hash = $1', [tokenHash])))
            refuse('ALREADY_MEMBER', Grpc.FailedPrecondition);

        const address = rules.email(emailText);
        const kelId = rules.kelId(text.trimmed(kelIdText));
        rules.password(password);
        const nickname = rules.nickname(nicknameText);
        const today = rules.today();
        const birth = rules.birth(birthText, today);
        const country = rules.country(countryText);
        let photoId = '';
        if (avatar.indexOf('p:') === 0) {
            photoId = avatar.substring(2);
            if (!avatars.isUsable(c.nk, c.settings, c.logger, photoId, c.userId))
                refuse('BAD_AVATAR');
        } else if (!catalog.contains(c.nk, avatar)) {
            refuse('BAD_AVATAR');
        }
        const bubble = rules.bubble(bubbleText);
        if (!agreed)
            refuse('NEED_AGREE');
        if (rules.ageOn(birth, today) < 14)
            refuse('UNDER_14');
        let referrerId = '';
        if (referrerText !== '') {
            const referrer = users.byUsername(c.nk, referrerText);
            if (!referrer || !users.isMember(c.nk, referrer.id))
                refuse('REFERRER_NOT_FOUND', Grpc.NotFound);
            referrerId = (referrer as UserRecord).id;
        }

        const addressHash = crypto.addressHash(c.nk, c.settings, address);
        codes.verify(c.nk, c.settings, addressHash, signupPurpose, code, true);
        if (users.byEmail(c.nk, address))
            refuse('EMAIL_TAKEN', Grpc.AlreadyExists);
        if (users.usernameTaken(c.nk, kelId))
            refuse('ID_TAKEN', Grpc.AlreadyExists);

        let userId: string;
        try {
            userId = c.nk.authenticateEmail(address, password, kelId, true).userId;
        } catch (e) {
            // Another sign-up took the address or the user ID a moment ago.
            if (users.byEmail(c.nk, address))
                refuse('EMAIL_TAKEN', Grpc.AlreadyExists);
            if (users.usernameTaken(c.nk, kelId))
                refuse('ID_TAKEN', Grpc.AlreadyExists);
            return internalFault(c.logger, 'account not created', e);
        }
        c.nk.accountUpdateId(userId, null, nickname, null, null, null, avatar, { bubble: bubble });
        const joined = nowMs();
        sql.exec(c.nk, 'INSERT INTO quillo_members (user_id, country, birth_sealed, referrer_id, joined_ms) '
                       + 'VALUES ($1::uuid, $2, $3, $4::uuid, $5)',
                 [userId, country, crypto.seal(c.nk, c.settings, rules.birthText(birth), userId),
                  referrerId === '' ? null : referrerId, joined]);
        if (photoId !== '')
            avatars.transfer(c.nk, photoId, userId);
        codes.consume(c.nk, addressHash, signupPurpose);
        if (tokenHash !== '')
            sql.exec(c.nk, 'INSERT INTO quillo_signup_sessions (token_hash, expires_ms) VALUES ($1, $2) '
                           + 'ON CONFLICT (token_hash) DO NOTHING',
                     [tokenHash, Math.max(joined, (c.ctx.userSessionExp || 0) * 1000)]);
        return answer();
    }

    export function resetPassword(c: Call): string {
        const keys = ['email', 'code', 'birth', 'password'];
        const p = new Payload(c.payload, keys, keys);
        const emailText = p.text('email');
        const code = text.trimmed(p.text('code'));
        const birthText = p.text('birth');
        const password = p.text('password');

        const address = rules.email(emailText);
        const birth = rules.birth(birthText, rules.today());
        rules.password(password);
        const user = users.byEmail(c.nk, address);
        if (!user)
            return refuse('EMAIL_NOT_FOUND', Grpc.NotFound);
        const addressHash = crypto.addressHash(c.nk, c.settings, address);
        codes.verify(c.nk, c.settings, addressHash, resetPurpose, code, true);

        const row = sql.one(c.nk, 'SELECT birth_sealed FROM quillo_members WHERE user_id = $1::uuid', [user.id]);
        const stored = row ? crypto.open(c.nk, c.settings, sql.str(row, 'birth_sealed'), user.id) : null;
        if (stored === null || stored !== rules.birthText(birth)) {
            // A wrong birth date uses up one of the code's tries, so it cannot be guessed.
            codes.countMiss(c.nk, addressHash, resetPurpose);
            refuse('BIRTH_MISMATCH');
        }
        c.nk.linkEmail(user.id, address, password);
        passwords.forget(c.nk, user.id);
        codes.consume(c.nk, addressHash, resetPurpose);
        users.endSessions(c.nk, c.logger, user.id);
        return answer();
    }

    export function sendId(c: Call): string {
        const p = new Payload(c.payload, ['email'], ['email']);
        const address = rules.email(p.text('email'));
        const user = users.byEmail(c.nk, address);
        if (!user)
            return refuse('EMAIL_NOT_FOUND', Grpc.NotFound);
        mail.send(c.nk, c.settings, c.logger, crypto.addressHash(c.nk, c.settings, address), {
            to: address,
            subject: '[Quillo] 사용자ID 안내',
            body: '이 이메일로 가입한 Quillo 사용자ID는 ' + user.username + ' 입니다.\n\n요청하지 않으셨다면 이 메일을 무시하셔도 됩니다.\n',
        });
        return answer();
    }

    // Sign-in by e-mail or user ID, before Nakama checks the password itself: the lock-out, and
    // accounts made only through sign-up. A wrong password is answered as Nakama answers it.
    export function beforeSignIn(c: Call, request: nkruntime.AuthenticateEmailRequest): nkruntime.AuthenticateEmailRequest {
        const account = request.account || {};
        const email = (account.email || '').toLowerCase();
        const password = account.password || '';
        const username = request.username || '';
        const create = request.create === undefined || request.create === null ? true : request.create;
        let user: UserRecord | null;
        if (email === '') {
            if (username === '' || password === '')
                return request;
            user = users.byUsername(c.nk, username);
        } else {
            // Malformed requests are Nakama's to refuse, and count as no attempt.
            if (password.length < 8 || text.utf8Bytes(email) < 10 || text.utf8Bytes(email) > 255)
                return request;
            user = users.byEmail(c.nk, email);
        }
        if (!user) {
            if (email !== '' && create && !c.settings.openEmailSignup)
                fail('Account creation is only possible through sign-up.', Grpc.PermissionDenied);
            return request;
        }
        if (!passwords.verify(c.nk, c.settings, user.id, password))
            fail('Invalid credentials.', Grpc.Unauthenticated);
        return request;
    }
}

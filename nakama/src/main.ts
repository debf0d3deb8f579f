// Quillo's server functions as a Nakama runtime module. Nakama finds the handlers by reading this
// file: each is a named function at the top level, registered by a statement of its own in
// InitModule.

// Refusals pass to the client as they are; anything else is a fault of the service, logged here
// and answered with a generic text (an SQL error says nothing to the client).
function guarded<T>(c: Call, what: string, run: () => T): T {
    try {
        return run();
    } catch (e) {
        const error = e as { code?: unknown; message?: unknown };
        if (error && typeof error === 'object' && typeof error.code === 'number' && typeof error.message === 'string')
            throw e;
        return internalFault(c.logger, what, e);
    }
}

function rpc(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string, id: string,
             fn: (c: Call) => string): string {
    const c = makeCall(ctx, logger, nk, payload);
    return guarded(c, id, () => fn(c));
}

function rpcAuthCheckId(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'auth_check_id', auth.checkId);
}
function rpcAuthSendCode(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'auth_send_code', auth.sendCode);
}
function rpcAuthCheckCode(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'auth_check_code', auth.checkCode);
}
function rpcAuthSignup(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'auth_signup', auth.signup);
}
function rpcAuthResetPassword(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'auth_reset_password', auth.resetPassword);
}
function rpcAuthSendId(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'auth_send_id', auth.sendId);
}
function rpcCharacterList(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'character_list', account.characterList);
}
function rpcAvatarUpload(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'avatar_upload', account.avatarUpload);
}
function rpcProfileUpdate(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'profile_update', account.updateProfile);
}
function rpcAccountInfo(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'account_info', account.info);
}
function rpcAccountChangePassword(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'account_change_password', account.changePassword);
}
function rpcAccountDelete(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'account_delete', account.remove);
}
function rpcSupportInquiry(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'support_inquiry', account.inquiry);
}
function rpcDesktopActive(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'desktop_active', account.desktopActive);
}
function rpcChatList(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'chat_list', roomFunctions.list);
}
function rpcChatRoomState(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'chat_room_state', roomFunctions.state);
}
function rpcChatRead(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'chat_read', roomFunctions.read);
}
function rpcChatGroupCreate(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'chat_group_create', roomFunctions.createGroup);
}
function rpcChatGroupTitle(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'chat_group_title', roomFunctions.rename);
}
function rpcChatGroupInvite(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'chat_group_invite', roomFunctions.invite);
}
function rpcChatGroupKick(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'chat_group_kick', roomFunctions.kick);
}
function rpcChatLeave(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'chat_leave', roomFunctions.leave);
}
function rpcMediaUpload(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload: string): string {
    return rpc(ctx, logger, nk, payload, 'media_upload', media.upload);
}

function beforeChannelMessageSend(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama,
                                  envelope: nkruntime.EnvelopeChannelMessageSend): nkruntime.EnvelopeChannelMessageSend {
    const c = makeCall(ctx, logger, nk);
    return guarded(c, 'message send', () => roomHooks.beforeSend(c, envelope));
}
function afterChannelMessageSend(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama,
                                 out: unknown, input: nkruntime.EnvelopeChannelMessageSend): void {
    const c = makeCall(ctx, logger, nk);
    try {
        roomHooks.afterSend(c, input);
    } catch (e) {
        logger.warn('after a message: %s', describe(e));
    }
}
function beforeChannelMessageUpdate(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama,
                                    envelope: nkruntime.EnvelopeChannelMessageUpdate): nkruntime.EnvelopeChannelMessageUpdate {
    const c = makeCall(ctx, logger, nk);
    return guarded(c, 'message update', () => roomHooks.beforeUpdate(c, envelope));
}
function beforeChannelJoin(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama,
                           envelope: nkruntime.EnvelopeChannelJoin): nkruntime.EnvelopeChannelJoin {
    const c = makeCall(ctx, logger, nk);
    return guarded(c, 'channel join', () => roomHooks.beforeJoin(c, envelope));
}
function beforeListChannelMessages(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama,
                                   request: nkruntime.ListChannelMessagesRequest): nkruntime.ListChannelMessagesRequest {
    const c = makeCall(ctx, logger, nk);
    return guarded(c, 'history', () => roomHooks.beforeHistory(c, request));
}
function beforeAuthenticateEmail(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama,
                                 request: nkruntime.AuthenticateEmailRequest): nkruntime.AuthenticateEmailRequest {
    const c = makeCall(ctx, logger, nk);
    return guarded(c, 'sign-in', () => auth.beforeSignIn(c, request));
}
// What quillo-server does not offer: changing the account, its sign-in or groups around the
// functions' rules (an e-mail address never verified, a nickname of any length, a member adding
// members), Nakama's storage, and message removal.
function refuseUnoffered(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, request: unknown): never {
    return fail('Not Found', Grpc.NotFound);
}
function refuseRealtime(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, envelope: unknown): never {
    return refuse('NOT_ALLOWED');
}

function InitModule(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, initializer: nkruntime.Initializer): void {
    readSettings(ctx.env || {});
    schema.ensure(nk);
    catalog.load(nk);
    if (sql.one(nk, "SELECT value FROM quillo_meta WHERE key = 'rooms_account'") === null) {
        // The administrator of every group room: no password, a device id nobody knows.
        const owner = nk.authenticateDevice(crypto.randomHex(nk, 64), 'quillo-rooms-' + crypto.randomHex(nk, 8), true);
        sql.exec(nk, "INSERT INTO quillo_meta (key, value) VALUES ('rooms_account', $1) ON CONFLICT (key) DO NOTHING",
                 [owner.userId]);
    }

    initializer.registerRpc('auth_check_id', rpcAuthCheckId);
    initializer.registerRpc('auth_send_code', rpcAuthSendCode);
    initializer.registerRpc('auth_check_code', rpcAuthCheckCode);
    initializer.registerRpc('auth_signup', rpcAuthSignup);
    initializer.registerRpc('auth_reset_password', rpcAuthResetPassword);
    initializer.registerRpc('auth_send_id', rpcAuthSendId);
    initializer.registerRpc('character_list', rpcCharacterList);
    initializer.registerRpc('avatar_upload', rpcAvatarUpload);
    initializer.registerRpc('profile_update', rpcProfileUpdate);
    initializer.registerRpc('account_info', rpcAccountInfo);
    initializer.registerRpc('account_change_password', rpcAccountChangePassword);
    initializer.registerRpc('account_delete', rpcAccountDelete);
    initializer.registerRpc('support_inquiry', rpcSupportInquiry);
    initializer.registerRpc('desktop_active', rpcDesktopActive);
    initializer.registerRpc('chat_list', rpcChatList);
    initializer.registerRpc('chat_room_state', rpcChatRoomState);
    initializer.registerRpc('chat_read', rpcChatRead);
    initializer.registerRpc('chat_group_create', rpcChatGroupCreate);
    initializer.registerRpc('chat_group_title', rpcChatGroupTitle);
    initializer.registerRpc('chat_group_invite', rpcChatGroupInvite);
    initializer.registerRpc('chat_group_kick', rpcChatGroupKick);
    initializer.registerRpc('chat_leave', rpcChatLeave);
    initializer.registerRpc('media_upload', rpcMediaUpload);

    initializer.registerRtBefore('ChannelMessageSend', beforeChannelMessageSend);
    initializer.registerRtAfter('ChannelMessageSend', afterChannelMessageSend);
    initializer.registerRtBefore('ChannelMessageUpdate', beforeChannelMessageUpdate);
    initializer.registerRtBefore('ChannelMessageRemove', refuseRealtime);
    initializer.registerRtBefore('ChannelJoin', beforeChannelJoin);
    initializer.registerBeforeListChannelMessages(beforeListChannelMessages);
    initializer.registerBeforeAuthenticateEmail(beforeAuthenticateEmail);

    initializer.registerBeforeUpdateAccount(refuseUnoffered);
    initializer.registerBeforeLinkEmail(refuseUnoffered);
    initializer.registerBeforeUnlinkEmail(refuseUnoffered);
    initializer.registerBeforeLinkDevice(refuseUnoffered);
    initializer.registerBeforeUnlinkDevice(refuseUnoffered);
    initializer.registerBeforeLinkCustom(refuseUnoffered);
    initializer.registerBeforeUnlinkCustom(refuseUnoffered);
    initializer.registerBeforeAuthenticateCustom(refuseUnoffered);
    initializer.registerBeforeCreateGroup(refuseUnoffered);
    initializer.registerBeforeUpdateGroup(refuseUnoffered);
    initializer.registerBeforeDeleteGroup(refuseUnoffered);
    initializer.registerBeforeJoinGroup(refuseUnoffered);
    initializer.registerBeforeLeaveGroup(refuseUnoffered);
    initializer.registerBeforeAddGroupUsers(refuseUnoffered);
    initializer.registerBeforeKickGroupUsers(refuseUnoffered);
    initializer.registerBeforePromoteGroupUsers(refuseUnoffered);
    initializer.registerBeforeDemoteGroupUsers(refuseUnoffered);
    initializer.registerBeforeBanGroupUsers(refuseUnoffered);
    initializer.registerBeforeWriteStorageObjects(refuseUnoffered);
    initializer.registerBeforeDeleteStorageObjects(refuseUnoffered);
    logger.info('Quillo functions loaded');
}

// The parts of Nakama 3.15's JavaScript runtime this module calls, as they behave there (checked
// against a running server, not taken from a published package).
declare namespace nkruntime {
    interface Context {
        env: { [key: string]: string };
        userId?: string;
        username?: string;
        userSessionExp?: number;
        sessionId?: string;
        headers?: { [key: string]: string[] };
        clientIp?: string;
    }

    interface Logger {
        debug(format: string, ...args: unknown[]): void;
        info(format: string, ...args: unknown[]): void;
        warn(format: string, ...args: unknown[]): void;
        error(format: string, ...args: unknown[]): void;
    }

    // A thrown object of this shape reaches the client as its gRPC code and message.
    interface Error {
        message: string;
        code: number;
    }

    type SqlRow = { [column: string]: unknown };

    interface Presence {
        userId: string;
        sessionId: string;
        username: string;
        node: string;
    }

    interface Stream {
        mode: number;
        subject?: string;
        subcontext?: string;
        label?: string;
    }

    interface HttpResponse {
        code: number;
        headers: { [key: string]: string[] };
        body: string;
    }

    interface NotificationRequest {
        userId: string;
        subject: string;
        content: { [key: string]: unknown };
        code: number;
        senderId?: string | null;
        persistent?: boolean;
    }

    interface User {
        userId: string;
        username: string;
        displayName?: string;
        avatarUrl?: string;
        metadata?: { [key: string]: unknown };
    }

    interface Group {
        id: string;
    }

    // Acks from the runtime's channel message send wrap code and persistent as {"Value": ...}.
    interface ChannelMessageAck {
        channelId: string;
        messageId: string;
    }

    interface Nakama {
        uuidv4(): string;
        sqlExec(query: string, args?: unknown[]): { rowsAffected: number };
        sqlQuery(query: string, args?: unknown[]): SqlRow[];
        httpRequest(url: string, method: 'get' | 'post' | 'put' | 'delete', headers?: { [key: string]: string },
                    body?: string, timeoutMs?: number): HttpResponse;
        hmacSha256Hash(input: string, key: string): ArrayBuffer;
        sha256Hash(input: string): string;
        base16Encode(input: string | ArrayBuffer): string;
        base64UrlEncode(input: string, padding?: boolean): string;
        aes256Encrypt(input: string, key: string): string;
        aes256Decrypt(input: string, key: string): string;
        bcryptCompare(hash: string, password: string): boolean;
        fileRead(relativePath: string): string;

        authenticateDevice(id: string, username?: string, create?: boolean): { userId: string; username: string; created: boolean };
        authenticateEmail(email: string, password: string, username?: string, create?: boolean):
            { userId: string; username: string; created: boolean };
        accountUpdateId(userId: string, username: string | null, displayName: string | null, timezone: string | null,
                        location: string | null, language: string | null, avatarUrl: string | null,
                        metadata: { [key: string]: unknown } | null): void;
        accountDeleteId(userId: string, recorded?: boolean): void;
        linkEmail(userId: string, email: string, password: string): void;
        usersGetId(userIds: string[]): User[];
        sessionLogout(userId: string, token?: string, refreshToken?: string): void;
        sessionDisconnect(sessionId: string): void;

        groupCreate(userId: string, name: string, creatorId?: string | null, lang?: string | null,
                    description?: string | null, avatarUrl?: string | null, open?: boolean | null,
                    metadata?: { [key: string]: unknown } | null, limit?: number | null): Group;
        groupDelete(groupId: string): void;
        groupUsersAdd(groupId: string, userIds: string[], callerId?: string): void;
        groupUsersKick(groupId: string, userIds: string[], callerId?: string): void;

        channelMessageSend(channelId: string, content: { [key: string]: unknown }, senderId?: string | null,
                           senderUsername?: string | null, persist?: boolean): ChannelMessageAck;
        notificationsSend(notifications: NotificationRequest[]): void;
        channelMessagesList(channelId: string, limit?: number, forward?: boolean, cursor?: string):
            { messages?: { messageId: string; createTime: number | string }[]; nextCursor?: string };
        streamUserList(stream: Stream, includeHidden?: boolean, includeNotHidden?: boolean): Presence[];
        streamUserKick(presence: Presence, stream: Stream): void;
    }

    interface EnvelopeChannelJoin {
        channelJoin: { target: string; type: number; persistence?: boolean; hidden?: boolean };
    }
    interface EnvelopeChannelMessageSend {
        channelMessageSend: { channelId: string; content: string };
    }
    interface EnvelopeChannelMessageUpdate {
        channelMessageUpdate: { channelId: string; messageId: string; content: string };
    }
    interface EnvelopeChannelMessageAck {
        channelMessageAck?: { channelId: string; messageId: string };
    }

    interface AuthenticateEmailRequest {
        account?: { email?: string; password?: string };
        create?: boolean;
        username?: string;
    }

    interface ListChannelMessagesRequest {
        channelId?: string;
        limit?: number;
        forward?: boolean;
        cursor?: string;
    }

    type RpcFunction = (ctx: Context, logger: Logger, nk: Nakama, payload: string) => string | void;
    type BeforeHook<T> = (ctx: Context, logger: Logger, nk: Nakama, request: T) => T | void;
    type AfterHook<T, R> = (ctx: Context, logger: Logger, nk: Nakama, result: T, request: R) => void;

    interface Initializer {
        registerRpc(id: string, fn: RpcFunction): void;
        registerRtBefore(message: string, fn: BeforeHook<any>): void;
        registerRtAfter(message: string, fn: (ctx: Context, logger: Logger, nk: Nakama, out: any, input: any) => void): void;
        registerBeforeAuthenticateEmail(fn: BeforeHook<AuthenticateEmailRequest>): void;
        registerBeforeListChannelMessages(fn: BeforeHook<ListChannelMessagesRequest>): void;
        // Nakama functions Quillo's service does not offer are refused through their before hooks.
        registerBeforeUpdateAccount(fn: BeforeHook<unknown>): void;
        registerBeforeLinkEmail(fn: BeforeHook<unknown>): void;
        registerBeforeUnlinkEmail(fn: BeforeHook<unknown>): void;
        registerBeforeLinkDevice(fn: BeforeHook<unknown>): void;
        registerBeforeUnlinkDevice(fn: BeforeHook<unknown>): void;
        registerBeforeLinkCustom(fn: BeforeHook<unknown>): void;
        registerBeforeUnlinkCustom(fn: BeforeHook<unknown>): void;
        registerBeforeAuthenticateCustom(fn: BeforeHook<unknown>): void;
        registerBeforeCreateGroup(fn: BeforeHook<unknown>): void;
        registerBeforeUpdateGroup(fn: BeforeHook<unknown>): void;
        registerBeforeDeleteGroup(fn: BeforeHook<unknown>): void;
        registerBeforeJoinGroup(fn: BeforeHook<unknown>): void;
        registerBeforeLeaveGroup(fn: BeforeHook<unknown>): void;
        registerBeforeAddGroupUsers(fn: BeforeHook<unknown>): void;
        registerBeforeKickGroupUsers(fn: BeforeHook<unknown>): void;
        registerBeforePromoteGroupUsers(fn: BeforeHook<unknown>): void;
        registerBeforeDemoteGroupUsers(fn: BeforeHook<unknown>): void;
        registerBeforeBanGroupUsers(fn: BeforeHook<unknown>): void;
        registerBeforeWriteStorageObjects(fn: BeforeHook<unknown>): void;
        registerBeforeDeleteStorageObjects(fn: BeforeHook<unknown>): void;
    }
}

// The module's settings come from Nakama's runtime environment (--runtime.env name=value), named
// like quillo-server's flags: QUILLO_MAIL_INTERVAL for --mail-interval. The secrets have no
// defaults: the module refuses to start without them.
interface Settings {
    dataKey: string;               // 64 hex digits: seals birth dates, keys the hashes of codes and addresses
    gatewayUrl: string;            // the gateway's internal address, http://127.0.0.1:PORT
    gatewaySecret: string;         // signs requests to the gateway and the upload paths it accepts
    openEmailSignup: boolean;
    codeLifetimeSec: number;
    verifiedCodeLifetimeSec: number;
    mailIntervalSec: number;
    mailDayLimit: number;
    loginLockSec: number;
    avatarDayLimit: number;
    avatarMaxBytes: number;
    uploadPathLifetimeSec: number;
    mediaOn: boolean;
    photoDayLimit: number;
    photoMaxBytes: number;
    emoticonMaxBytes: number;
    fileMaxBytes: number;
    mediaKeepSec: number;
    sentIdLifetimeSec: number;     // a message's client id is remembered this long against resends
    // What one account may send at once and then per second, in messages and bytes.
    sendBurst: number;
    sendPerSecond: number;
    sendBurstBytes: number;
    sendBytesPerSecond: number;
}

function readSettings(env: { [key: string]: string }): Settings {
    const value = (name: string): string => (Object.prototype.hasOwnProperty.call(env, name) ? env[name] : '');
    const whole = (name: string, fallback: number, min: number): number => {
        const v = value(name);
        if (v === '')
            return fallback;
        if (!/^[0-9]{1,15}$/.test(v) || Number(v) < min)
            throw new Error(name + ' must be a whole number from ' + min);
        return Number(v);
    };
    const dataKey = value('QUILLO_DATA_KEY').toLowerCase();
    if (!/^[0-9a-f]{64}$/.test(dataKey))
        throw new Error('QUILLO_DATA_KEY must be 64 hexadecimal digits');
    const gatewaySecret = value('QUILLO_GATEWAY_SECRET');
    if (gatewaySecret.length < 32)
        throw new Error('QUILLO_GATEWAY_SECRET must be at least 32 characters');
    const gatewayUrl = value('QUILLO_GATEWAY_URL').replace(/\/+$/, '');
    if (!/^https?:\/\/[^/\s]+$/.test(gatewayUrl))
        throw new Error('QUILLO_GATEWAY_URL must be the gateway\'s base URL, http://host:port');
    const media = value('QUILLO_MEDIA').toLowerCase();
    if (media !== '' && media !== 'on' && media !== 'off')
        throw new Error('QUILLO_MEDIA must be on or off');
    return {
        dataKey: dataKey,
        gatewayUrl: gatewayUrl,
        gatewaySecret: gatewaySecret,
        openEmailSignup: value('QUILLO_OPEN_EMAIL_SIGNUP') === '1',
        codeLifetimeSec: whole('QUILLO_CODE_LIFETIME', 600, 1),
        verifiedCodeLifetimeSec: whole('QUILLO_VERIFIED_CODE_LIFETIME', 1800, 1),
        mailIntervalSec: whole('QUILLO_MAIL_INTERVAL', 60, 0),
        mailDayLimit: whole('QUILLO_MAIL_DAY_LIMIT', 10, 1),
        loginLockSec: whole('QUILLO_LOGIN_LOCK', 300, 1),
        avatarDayLimit: whole('QUILLO_AVATAR_DAY_LIMIT', 20, 1),
        avatarMaxBytes: whole('QUILLO_AVATAR_MAX_BYTES', 1048576, 1024),
        uploadPathLifetimeSec: whole('QUILLO_UPLOAD_LIFETIME', 3600, 1),
        mediaOn: media !== 'off',
        photoDayLimit: whole('QUILLO_PHOTO_DAY_LIMIT', 200, 1),
        photoMaxBytes: whole('QUILLO_PHOTO_MAX_BYTES', 10485760, 1024),
        emoticonMaxBytes: whole('QUILLO_EMOTICON_MAX_BYTES', 5242880, 1024),
        fileMaxBytes: whole('QUILLO_FILE_MAX_BYTES', 31457280, 1024),
        mediaKeepSec: whole('QUILLO_MEDIA_KEEP_DAYS', 5, 1) * 24 * 60 * 60,
        sentIdLifetimeSec: whole('QUILLO_SENT_ID_LIFETIME', 86400, 1),
        sendBurst: whole('QUILLO_SEND_BURST', 60, 1),
        sendPerSecond: whole('QUILLO_SEND_RATE', 2, 1),
        sendBurstBytes: whole('QUILLO_SEND_BURST_BYTES', 2048, 1) * 1024,
        sendBytesPerSecond: whole('QUILLO_SEND_RATE_BYTES', 128, 1) * 1024,
    };
}

// One call of a function: who calls, the payload, and the module's settings.
interface Call {
    ctx: nkruntime.Context;
    logger: nkruntime.Logger;
    nk: nkruntime.Nakama;
    payload: string;
    settings: Settings;
    userId: string;
}

// Nakama freezes the module's globals once it is loaded: the settings are read for every call.
function makeCall(ctx: nkruntime.Context, logger: nkruntime.Logger, nk: nkruntime.Nakama, payload?: string): Call {
    return { ctx: ctx, logger: logger, nk: nk, payload: payload || '', settings: readSettings(ctx.env || {}),
             userId: ctx.userId || '' };
}

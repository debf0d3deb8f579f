// Refusals as the client reads them: the upper-case code is the message, with the gRPC status
// quillo-server gives the same refusal.
const enum Grpc {
    InvalidArgument = 3,
    NotFound = 5,
    AlreadyExists = 6,
    PermissionDenied = 7,
    ResourceExhausted = 8,
    FailedPrecondition = 9,
    Internal = 13,
    Unavailable = 14,
    Unauthenticated = 16,
}

// A refusal with one of the codes quillo-server lists (ERROR_CODES, written by the build from
// `quillo-server --error-codes`), each of which the client has a Korean text for; a code with a
// detail ("LOGIN_LOCKED:240") counts by its code. An unlisted code is a fault of this module.
function refuse(code: string, grpc?: number): never {
    if (ERROR_CODES.indexOf(code.split(':')[0]) < 0)
        return fail('Internal server error.', Grpc.Internal);
    return fail(code, grpc === undefined ? Grpc.InvalidArgument : grpc);
}

// An answer in Nakama's own words, as Nakama would refuse the same request.
function fail(message: string, grpc: number): never {
    const error: nkruntime.Error = { message: message, code: grpc };
    throw error;
}

function badRequest(): never {
    return refuse('BAD_REQUEST');
}

// A fault of the service itself; the client sees the generic text, the log the cause.
function internalFault(logger: nkruntime.Logger, what: string, cause: unknown): never {
    logger.error('%s: %s', what, describe(cause));
    return fail('Internal server error.', Grpc.Internal);
}

function describe(cause: unknown): string {
    if (cause && typeof cause === 'object' && 'message' in (cause as object))
        return String((cause as { message: unknown }).message);
    return String(cause);
}

/*
 * Maps the gRPC code of a thrown ApiError to the HTTP status for its answer.
 */
#include "core/ApiError.h"

namespace quillo::server {

int ApiError::httpStatus() const
{
    switch (code) {
    case grpc::InvalidArgument:
    case grpc::FailedPrecondition: return 400;
    case grpc::NotFound: return 404;
    case grpc::AlreadyExists: return 409;
    case grpc::PermissionDenied: return 403;
    case grpc::ResourceExhausted: return 429;
    case grpc::DeadlineExceeded: return 504;
    case grpc::Unimplemented: return 501;
    case grpc::Unavailable: return 503;
    case grpc::Unauthenticated: return 401;
    // Internal, the default code, and codes not listed above end here.
    default: return 500;
    }
}

} // namespace quillo::server

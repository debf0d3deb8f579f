#pragma once

#include <QString>

namespace quillo::server {

// gRPC status codes as Nakama puts them into error bodies.
namespace grpc {
inline constexpr int InvalidArgument = 3;
inline constexpr int DeadlineExceeded = 4;
inline constexpr int NotFound = 5;
inline constexpr int AlreadyExists = 6;
inline constexpr int PermissionDenied = 7;
inline constexpr int ResourceExhausted = 8;
inline constexpr int FailedPrecondition = 9;
inline constexpr int Unimplemented = 12;
inline constexpr int Internal = 13;
inline constexpr int Unavailable = 14;
inline constexpr int Unauthenticated = 16;
} // namespace grpc

// A refused request: thrown by the operations, answered by the REST and realtime layers.
struct ApiError
{
    int code = grpc::Internal;
    QString message;

    int httpStatus() const;
};

[[noreturn]] inline void fail(int code, const QString &message) { throw ApiError{code, message}; }

} // namespace quillo::server

#pragma once

#include "nakama/realtime.pb.h"

#include <QByteArray>

namespace quillo::server::codec {

// The socket's framing: binary protobuf frames, or text frames with protobuf's JSON mapping.
enum class Format { Protobuf, Json };

enum class DecodeResult { Ok, Malformed, Unrecognized };

DecodeResult decode(const QByteArray &frame, Format format, nakama::realtime::Envelope &out);
QByteArray encode(const nakama::realtime::Envelope &envelope, Format format);

} // namespace quillo::server::codec

#pragma once

#include <QString>

namespace quillo::server::timeutil {

qint64 nowMs();
// RFC 3339 in UTC as protobuf's JSON mapping writes it: fractions only when not zero.
QString rfc3339(qint64 ms);

} // namespace quillo::server::timeutil

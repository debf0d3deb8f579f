#pragma once

#include <QByteArray>

namespace quillo::server::media {

// One byte range of a "Range" header against a resource of `size` bytes. Several ranges, other
// units or a malformed header are answered as if none was asked for (the whole resource).
struct Range
{
    enum Kind { Whole, Part, Unsatisfiable };
    Kind kind = Whole;
    qint64 first = 0;
    qint64 last = 0;  // inclusive
};

Range parseRange(const QByteArray &header, qint64 size);

} // namespace quillo::server::media

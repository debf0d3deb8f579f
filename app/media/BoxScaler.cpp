#include "media/BoxScaler.h"

#include "media/LargeBuffer.h"

#include <algorithm>

namespace quillo::media {

// Coordinates are scaled so that both grids are whole numbers: along x a source pixel is
// to.width units long and an output pixel from.width units, so each output pixel's sums carry
// the weight from.width (and from.height along y).
BoxScaler::BoxScaler(QSize from, QSize to)
    : _from(from), _to(to), _out(largeImage(to, QImage::Format_RGB32))
{
    const std::int64_t sw = from.width(), dw = to.width();
    _firstTarget.resize(std::size_t(sw));
    _firstShare.resize(std::size_t(sw));
    _secondShare.resize(std::size_t(sw));
    for (std::int64_t x = 0; x < sw; ++x) {
        const std::int64_t start = x * dw, end = start + dw;
        const std::int64_t target = start / sw;
        const std::int64_t boundary = (target + 1) * sw;
        _firstTarget[std::size_t(x)] = int(target);
        _firstShare[std::size_t(x)] = std::uint32_t(std::min(end, boundary) - start);
        _secondShare[std::size_t(x)] = std::uint32_t(end > boundary ? end - boundary : 0);
    }
    _row.assign(std::size_t(dw) * 3, 0);
    _current.assign(std::size_t(dw) * 3, 0);
    _next.assign(std::size_t(dw) * 3, 0);
}

void BoxScaler::addRow(const std::uint8_t *row)
{
    if (_sourceRow >= _from.height())
        return;
    std::fill(_row.begin(), _row.end(), 0);
    const int sw = _from.width();
    std::uint32_t *sums = _row.data();
    for (int x = 0; x < sw; ++x) {
        const std::uint8_t *p = row + 4 * x;
        std::uint32_t *t = sums + 3 * _firstTarget[std::size_t(x)];
        const std::uint32_t a = _firstShare[std::size_t(x)];
        t[0] += a * p[0];
        t[1] += a * p[1];
        t[2] += a * p[2];
        if (const std::uint32_t b = _secondShare[std::size_t(x)]) {
            t[3] += b * p[0];
            t[4] += b * p[1];
            t[5] += b * p[2];
        }
    }

    const std::int64_t sh = _from.height(), dh = _to.height();
    const std::int64_t start = std::int64_t(_sourceRow) * dh, end = start + dh;
    const std::int64_t boundary = std::int64_t(_targetRow + 1) * sh;
    const std::uint64_t first = std::uint64_t(std::min(end, boundary) - start);
    const std::uint64_t second = std::uint64_t(end > boundary ? end - boundary : 0);
    for (std::size_t i = 0; i < _row.size(); ++i) {
        _current[i] += first * _row[i];
        if (second)
            _next[i] += second * _row[i];
    }
    ++_sourceRow;
    if (end >= boundary) {
        _emit(_targetRow, _current);
        std::swap(_current, _next);
        std::fill(_next.begin(), _next.end(), 0);
        ++_targetRow;
    }
}

void BoxScaler::_emit(int y, std::vector<std::uint64_t> &sums)
{
    if (y >= _to.height())
        return;
    // round(sum / total) with halves up. A double holds every sum exactly (below 2^53), and a
    // non-integer quotient lies at least 1/total from the next integer, far beyond the division's
    // rounding error, so the floor is exact; it is several times faster than 64-bit division.
    const std::uint64_t total = std::uint64_t(_from.width()) * std::uint64_t(_from.height());
    const double half = double(total / 2), divisor = double(total);
    std::uint8_t *out = _out.scanLine(y);
    for (int x = 0; x < _to.width(); ++x) {
        const std::uint64_t *s = sums.data() + 3 * x;
        out[4 * x + 0] = std::uint8_t((double(s[0]) + half) / divisor);
        out[4 * x + 1] = std::uint8_t((double(s[1]) + half) / divisor);
        out[4 * x + 2] = std::uint8_t((double(s[2]) + half) / divisor);
        out[4 * x + 3] = 0xff;
    }
}

QImage boxScaled(const QImage &image, QSize to)
{
    // Format_RGB32 keeps the colour bytes as stored and drops the alpha channel.
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    if (source.size() == to)
        return source;
    BoxScaler scaler(source.size(), to);
    for (int y = 0; y < source.height(); ++y)
        scaler.addRow(source.constScanLine(y));
    return scaler.result();
}

} // namespace quillo::media

#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

namespace quillo::media {

// Shrinks a picture by box averaging while its rows arrive one by one: every new pixel is the
// average of the source area it covers, partly covered source pixels weighted by the covered
// share. Only two output rows of sums are held, so a decoder can stream any size through it.
// Rows are 4 bytes a pixel; the first three bytes are averaged, the fourth is ignored.
class BoxScaler {
public:
    // `to` must not be larger than `from` in either direction.
    BoxScaler(QSize from, QSize to);

    void addRow(const std::uint8_t *row);
    // Format_RGB32 of size `to`, complete once every source row was added.
    QImage result() const { return _out; }

private:
    void _emit(int y, std::vector<std::uint64_t> &sums);

    QSize _from, _to;
    std::vector<int> _firstTarget;  // per source column: the first output column it covers
    std::vector<std::uint32_t> _firstShare, _secondShare;
    std::vector<std::uint32_t> _row; // one source row averaged horizontally (not yet divided)
    std::vector<std::uint64_t> _current, _next;
    int _sourceRow = 0;
    int _targetRow = 0;
    QImage _out;
};

// Box-averages a whole image (any format; transparency is dropped) to `to`.
QImage boxScaled(const QImage &image, QSize to);

} // namespace quillo::media

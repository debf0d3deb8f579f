#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>

#include <optional>

namespace quillo::media {

// A cut-out sticker: PNG bytes (animated PNG for several frames) and the size of its first frame.
struct CutOut {
    QByteArray bytes;
    int height = 0;
    int width = 0;
};

// Time spent in the cut itself, for the command-line tool's figures.
struct CutOutStats {
    qint64 cutNanoseconds = 0;
    qint64 pixels = 0;
    int frames = 0;
};

// Erases a plain white background: a PNG with transparency, or nothing when the picture cannot be
// read or does not stand on a white border. Runs on the calling thread; a pure function.
std::optional<CutOut> cutOutWhite(const QByteArray &bytes, CutOutStats *stats = nullptr);
// The same on a worker thread, for screens.
QCoro::Task<std::optional<CutOut>> cutOutWhiteInBackground(QByteArray bytes);

// Frames in working form are QImage::Format_RGBA8888: bytes red, green, blue, alpha, rows
// without gaps (a 32-bit row is always 4-byte aligned).

// The white level of the frame's edge, or nothing when less than 90 % of it is opaque white.
std::optional<int> _whiteBorder(const QImage &frame);
// The frame with the background reached from the edge made transparent, and its fringe un-blended
// from the white level. Works on its own copy of the frame; a frame moved in is worked on in place.
QImage _cut(QImage frame, int level);

} // namespace quillo::media

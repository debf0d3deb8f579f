#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

#include <optional>

namespace quillo::media {

struct PngChunk {
    QByteArray type; // four letters, e.g. "IHDR"
    QByteArray data;
};

// The chunks of a PNG file in order, or nothing when the signature, a length or a CRC is wrong.
std::optional<QList<PngChunk>> pngChunks(const QByteArray &png);
// One chunk as stored: length, type, data and CRC.
QByteArray pngChunkBytes(const QByteArray &type, const QByteArray &data);

// Writes an animated PNG. Qt encodes each frame as an ordinary PNG; its compressed data is then
// moved into APNG frame chunks (acTL, fcTL, fdAT), which needs no second compression pass.
// Every frame must have the first frame's size and format.
class AnimatedPngWriter {
public:
    // plays: how often the animation runs, 0 for ever (the APNG num_plays field).
    explicit AnimatedPngWriter(int plays);

    void addFrame(const QImage &frame, int delayMs);
    int frameCount() const { return _frames; }
    // One frame gives a plain PNG; more give an animated PNG.
    QByteArray finish() const;

private:
    QByteArray _frameControl(int width, int height, int delayMs);

    int _plays;
    int _frames = 0;
    int _sequence = 0;
    QByteArray _ihdr;
    QList<PngChunk> _header;  // ancillary chunks the encoder put before the image data
    QByteArray _firstControl; // fcTL of the first frame
    QByteArray _body;         // IDAT of the first frame, then fcTL + fdAT of every further one
    QByteArray _plainFirst;   // the first frame as Qt wrote it
};

} // namespace quillo::media

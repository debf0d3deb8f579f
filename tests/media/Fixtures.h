#pragma once

// Small pictures made on the spot, in the formats the media layer reads.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>

#include <optional>

namespace fixtures {

// Encoded with Qt's writer ("png", "jpg", "webp"); quality -1 is the writer's default.
QByteArray encoded(const QImage &image, const char *format, int quality = -1);

// A GIF89a of full-canvas frames (at most 256 colours over all frames), delays in 1/100 s,
// with a NETSCAPE loop block when `loops` is given (0 = for ever).
QByteArray gif(const QList<QImage> &frames, const QList<int> &delaysCs, std::optional<int> loops);

// An animated WebP (VP8X, ANIM, one ANMF per full-canvas frame, each frame lossless), delays in
// milliseconds, `loops` as the ANIM loop count (0 = for ever).
QByteArray animatedWebp(const QList<QImage> &frames, const QList<int> &delaysMs, int loops);

// The JPEG with an APP1 EXIF block carrying this orientation inserted after SOI.
QByteArray withExifOrientation(const QByteArray &jpeg, int orientation, bool bigEndian = false);

// What an animated PNG declares, read chunk by chunk (CRCs are not checked here).
struct ApngInfo {
    bool animated = false;
    int frames = 0;          // acTL num_frames
    int plays = -1;          // acTL num_plays
    QList<int> delaysMs;     // one per fcTL
    QList<int> fcTLSequence; // sequence numbers of fcTL chunks
};
ApngInfo apngInfo(const QByteArray &png);

// The JPEG markers before the image data, e.g. 0xE0 (APP0), 0xC0 (baseline frame).
QList<int> jpegMarkers(const QByteArray &jpeg);

QImage filled(int width, int height, QColor colour);

} // namespace fixtures

#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

namespace quillo::media {

// The EXIF orientation (1..8) stored in a JPEG's APP1 block, 1 when there is none.
int jpegOrientation(const QByteArray &jpeg);

// Decodes a JPEG straight to the shrink step's size for `longest` (see shrunkSize) in its stored
// orientation: libjpeg scales the DCT down by 1/2, 1/4 or 1/8 while the result stays at least as
// large as the target, and the rest is box-averaged row by row, so the full-size picture never
// exists in memory. Gives nothing for colour spaces left to the general decoder (CMYK); fails
// with "그림 파일을 읽지 못했습니다" on a damaged file or one above the limits.
struct ShrunkJpeg {
    QImage image;    // Format_RGB32, stored orientation
    int orientation; // EXIF orientation still to apply
};
std::optional<ShrunkJpeg> decodeJpegShrunk(const QByteArray &jpeg, int longest);

// Baseline JPEG at `quality` (1..100), JFIF header only: no EXIF or other metadata.
QByteArray encodeJpeg(const QImage &image, int quality);

// Turns stored pixels upright according to an EXIF orientation.
QImage applyOrientation(const QImage &image, int orientation);
// True for the orientations that swap width and height.
inline bool swapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

} // namespace quillo::media

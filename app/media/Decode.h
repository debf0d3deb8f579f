#pragma once

#include <QByteArray>
#include <QImageReader>

#include <memory>

class QBuffer;

namespace quillo::media {

// True when the bytes start like a JPEG file (SOI followed by a marker).
bool looksLikeJpeg(const QByteArray &bytes);

// A reader over `buffer` that picks the format from the content alone and refuses to allocate
// beyond the decoding limit.
std::unique_ptr<QImageReader> imageReader(QBuffer &buffer);

// False when the announced size is missing or above the decoding limit.
bool sizeWithinLimit(const QSize &size, qint64 maxPixels);

} // namespace quillo::media

/*
 * Prepares image readers and offers cheap checks on bytes and dimensions that need no decoding.
 */
#include "media/Decode.h"

#include "media/Limits.h"

#include <QBuffer>

namespace quillo::media {

bool looksLikeJpeg(const QByteArray &bytes)
{
    return bytes.size() >= 3 && std::uint8_t(bytes[0]) == 0xff && std::uint8_t(bytes[1]) == 0xd8
           && std::uint8_t(bytes[2]) == 0xff;
}

// The reader keeps a pointer to the buffer, so the buffer must outlive it.
std::unique_ptr<QImageReader> imageReader(QBuffer &buffer)
{
    if (!buffer.isOpen())
        buffer.open(QIODevice::ReadOnly);
    // No format and no file name: the plugins decide from the bytes.
    auto reader = std::make_unique<QImageReader>(&buffer);
    reader->setDecideFormatFromContent(true);
    reader->setAllocationLimit(limits::readerAllocationMiB);
    return reader;
}

bool sizeWithinLimit(const QSize &size, qint64 maxPixels)
{
    // Widened before multiplying: 50000 × 50000 would overflow a 32-bit int.
    return size.width() > 0 && size.height() > 0 && qint64(size.width()) * size.height() <= maxPixels;
}

} // namespace quillo::media

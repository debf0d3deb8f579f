/*
 * Allocates large pixel buffers that free() can release, whether they came from malloc or
 * aligned_alloc, and wraps them in a QImage with a matching cleanup.
 */
#include "media/LargeBuffer.h"

#include <cstdlib>
#include <new>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace quillo::media {

namespace {

constexpr std::size_t hugePage = std::size_t(2) << 20;

} // namespace

void FreeBlock::operator()(void *block) const
{
    std::free(block);
}

LargeBlock largeBlock(std::size_t bytes)
{
    void *block = nullptr;
#if defined(Q_OS_LINUX)
    if (bytes >= hugePage) {
        // aligned_alloc wants a multiple of the alignment: 3 MiB becomes 4 MiB.
        const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
        block = std::aligned_alloc(hugePage, rounded);
        if (block)
            madvise(block, rounded, MADV_HUGEPAGE); // advice only: failure leaves small pages
    }
#endif
    if (!block)
        block = std::malloc(bytes ? bytes : 1);
    if (!block)
        throw std::bad_alloc();
    return LargeBlock(static_cast<std::uint8_t *>(block));
}

QImage largeImage(QSize size, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which gives 16
    // bytes.
    const qsizetype bytesPerLine = ((qsizetype(size.width()) * depth + 31) / 32) * 4;
    LargeBlock block = largeBlock(std::size_t(bytesPerLine) * std::size_t(std::max(size.height(), 1)));
    // Ownership moves to the image's cleanup function; a block still held here would be freed
    // twice.
    std::uint8_t *data = block.release();
    return QImage(data, size.width(), size.height(), bytesPerLine, format, [](void *p) { std::free(p); }, data);
}

} // namespace quillo::media

#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quillo::media {

struct FreeBlock {
    void operator()(void *block) const;
};
using LargeBlock = std::unique_ptr<std::uint8_t[], FreeBlock>;

// Memory for a whole frame or mask. Where the system offers it, the block is backed by huge
// pages: touching a fresh 16 MiB block page by page costs more than the work done in it, and
// on virtual machines several times more.
LargeBlock largeBlock(std::size_t bytes);
// An image over such a block; the block is freed with the last copy of the image.
QImage largeImage(QSize size, QImage::Format format);

} // namespace quillo::media

#pragma once

#include <cstdint>

// Bounds on what a picture may make us decode. Pictures arrive from other people (pasted,
// downloaded, picked), so a header that claims a huge size or a flood of frames must end in the
// usual failure or "nothing" instead of exhausting memory.
namespace quillo::media::limits {

// A JPEG is decoded row by row at reduced scale straight into the box averager, so its memory does
// not grow with the source; the bound only caps the decoding time (about 16384 x 16384).
inline constexpr std::int64_t maxJpegPixels = std::int64_t(1) << 28;
// libjpeg's own working memory (a progressive JPEG keeps all its coefficients: 2 bytes per sample).
inline constexpr long maxJpegWorkBytes = 512L * 1024 * 1024;
// Any other format is decoded whole, 4 bytes a pixel: 64 megapixels are 256 MiB.
inline constexpr std::int64_t maxDecodePixels = std::int64_t(1) << 26;
// Qt's image reader refuses allocations above this many MiB on its own as well.
inline constexpr int readerAllocationMiB = 256;
// The cut-out works through every frame of an animation. Beyond these bounds it gives nothing and
// the picture is sent unchanged.
inline constexpr int maxFrames = 1000;
inline constexpr std::int64_t maxAnimationPixels = std::int64_t(1) << 28;

} // namespace quillo::media::limits

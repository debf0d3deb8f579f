/*
 * Reads and writes JPEG data through libjpeg, and turns stored pixels upright. Decoding parses the
 * header, finds the orientation, derives a target size and lets libjpeg do the coarse reduction,
 * leaving any remainder to the box averager. The orientation is returned with the picture, not
 * applied, so turning is a separate step. Each libjpeg session is held by a struct whose
 * destructor ends it, and libjpeg's fatal errors come back through a longjmp to the setjmp at the
 * top of the calling function, which turns them into a default value or an exception.
 */
#include "media/Jpeg.h"

#include "diagnostics/Failures.h"
#include "media/BoxScaler.h"
#include "media/LargeBuffer.h"
#include "media/Limits.h"
#include "media/Photo.h"


#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include <jpeglib.h>

namespace quillo::media {

namespace {

const char unreadable[] = "그림 파일을 읽지 못했습니다";

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE rgb32Space = JCS_EXT_BGRX; // QImage::Format_RGB32 as stored in memory
#else
constexpr J_COLOR_SPACE rgb32Space = JCS_EXT_XRGB;
#endif

// libjpeg only knows the base part, and onError casts its address back to the whole struct, so
// base must stay the first member.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit never returns, and its default ends the process. The jump makes
// the setjmp of the running function return 1 instead.
[[noreturn]] void onError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

void onMessage(j_common_ptr, int)
{
    // Warnings (a truncated file, extra bytes) are tolerated the way viewers tolerate them: the
    // missing part decodes as grey.
}

std::uint16_t u16(const std::uint8_t *p, bool little)
{
    return little ? std::uint16_t(p[0] | (p[1] << 8)) : std::uint16_t((p[0] << 8) | p[1]);
}

// The top byte is widened before its shift, since a byte of 0x80 or more moved up by 24 bits does
// not fit a signed int.
std::uint32_t u32(const std::uint8_t *p, bool little)
{
    return little ? std::uint32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24))
                  : std::uint32_t((std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
}

// The orientation tag of IFD0 in an APP1 "Exif" block; 1 when absent or malformed.
int exifOrientation(const std::uint8_t *data, std::size_t size)
{
    // The 6-byte signature and the 8-byte TIFF header must both be there. This also keeps length
    // at 8 or more, so the subtraction below cannot wrap.
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return 1;
    const std::uint8_t *tiff = data + 6;
    const std::size_t length = size - 6;
    bool little;
    if (std::memcmp(tiff, "II", 2) == 0)
        little = true;
    else if (std::memcmp(tiff, "MM", 2) == 0)
        little = false;
    else
        return 1;
    // Offsets inside the block count from the TIFF header, not from the start of the marker data.
    const std::uint32_t ifd = u32(tiff + 4, little);
    if (ifd > length - 2)
        return 1;
    const std::uint16_t entries = u16(tiff + ifd, little);
    for (std::uint32_t i = 0; i < entries; ++i) {
        // Two bytes of entry count come first, then 12 bytes per entry: with ifd = 8, entry 1
        // starts at 8 + 2 + 12 = 22.
        const std::size_t at = std::size_t(ifd) + 2 + std::size_t(i) * 12;
        if (at + 12 > length)
            return 1;
        // An entry holds tag, type, count and value at offsets 0, 2, 4 and 8. Type 3 is a 16-bit
        // number, stored in the first two bytes of the value field.
        if (u16(tiff + at, little) == 0x0112 && u16(tiff + at + 2, little) == 3) {
            const int value = u16(tiff + at + 8, little);
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

struct Decompressor {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    // Set only once the create call has returned, so the destructor skips a session that never
    // came into being.
    volatile bool created = false; // read again after a longjmp
    ~Decompressor()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

struct Compressor {
    jpeg_compress_struct info{};
    ErrorManager errors{};
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    volatile bool created = false; // read again after a longjmp
    ~Compressor()
    {
        if (created)
            jpeg_destroy_compress(&info);
        // jpeg_mem_dest allocates the output with malloc, and jpeg_destroy_compress leaves it to
        // the caller.
        std::free(buffer);
    }
};

} // namespace

int jpegOrientation(const QByteArray &jpeg)
{
    Decompressor d;
    d.info.err = jpeg_std_error(&d.errors.base);
    d.errors.base.error_exit = onError;
    d.errors.base.emit_message = onMessage;
    // A damaged header counts as having no orientation, so this function gives 1 where
    // decodeJpegShrunk throws.
    if (setjmp(d.errors.jump))
        return 1;
    jpeg_create_decompress(&d.info);
    d.created = true;
    jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char *>(jpeg.constData()), jpeg.size());
    // Markers are kept only if asked for before the header is read. No marker is longer than
    // 0xffff bytes, so none is cut.
    jpeg_save_markers(&d.info, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&d.info, TRUE);
    // A file may carry several APP1 blocks, such as XMP beside Exif; the first one with an
    // orientation other than 1 wins.
    for (jpeg_saved_marker_ptr m = d.info.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1) {
            const int orientation = exifOrientation(m->data, m->data_length);
            if (orientation != 1)
                return orientation;
        }
    }
    return 1;
}

std::optional<ShrunkJpeg> decodeJpegShrunk(const QByteArray &jpeg, int longest)
{
    // Everything with a destructor lives before setjmp: a longjmp out of libjpeg lands here with
    // all of it intact and cleans up normally.
    Decompressor d;
    std::optional<BoxScaler> scaler;
    QImage direct;
    std::vector<std::uint8_t> row;
    int orientation = 1;
    d.info.err = jpeg_std_error(&d.errors.base);
    d.errors.base.error_exit = onError;
    d.errors.base.emit_message = onMessage;
    if (setjmp(d.errors.jump))
        throw diagnostics::StateError(QString::fromUtf8(unreadable));

    jpeg_create_decompress(&d.info);
    d.created = true;
    // The memory manager exists only after the create call, so the cap cannot be set earlier.
    d.info.mem->max_memory_to_use = limits::maxJpegWorkBytes;
    jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char *>(jpeg.constData()), jpeg.size());
    jpeg_save_markers(&d.info, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&d.info, TRUE);
    if (d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK)
        return std::nullopt;
    const QSize stored(int(d.info.image_width), int(d.info.image_height));
    // Multiplied in 64 bits, because two sides that libjpeg accepts can overflow an int.
    if (qint64(stored.width()) * stored.height() > limits::maxJpegPixels)
        throw diagnostics::StateError(QString::fromUtf8(unreadable));
    for (jpeg_saved_marker_ptr m = d.info.marker_list; m && orientation == 1; m = m->next)
        orientation = exifOrientation(m->data, m->data_length);

    const bool swap = swapsSides(orientation);
    const QSize upright = swap ? stored.transposed() : stored;
    // The target is worked out on the upright picture and turned back to match the stored rows:
    // 4000x3000 with orientation 6 is measured as 3000x4000, and a 750x1000 result becomes
    // 1000x750.
    const QSize targetUpright = shrunkSize(upright, longest);
    const QSize target = swap ? targetUpright.transposed() : targetUpright;

    // The smallest power-of-two DCT scale that still covers the target.
    d.info.scale_num = 1;
    d.info.scale_denom = 1;
    // Sides round up as libjpeg's do. For 4000x3000 and a target of 1200x900, 1/8 gives 500x375
    // and 1/4 gives 1000x750, both too small, so 1/2 with 2000x1500 is taken. If none fits, the
    // scale stays 1/1.
    for (unsigned denom : {8u, 4u, 2u}) {
        const qint64 w = (stored.width() + denom - 1) / denom;
        const qint64 h = (stored.height() + denom - 1) / denom;
        if (w >= target.width() && h >= target.height()) {
            d.info.scale_denom = denom;
            break;
        }
    }
    d.info.out_color_space = rgb32Space;
    jpeg_calc_output_dimensions(&d.info);
    const QSize decoded(int(d.info.output_width), int(d.info.output_height));
    // The averager only shrinks, so a decoded size below the target ends here.
    if (decoded.width() < target.width() || decoded.height() < target.height())
        throw diagnostics::StateError(QString::fromUtf8(unreadable));
    const bool averaging = decoded != target;
    // Box averaging follows anyway; the plain chroma upsampling is cheaper and averages out.
    if (averaging)
        d.info.do_fancy_upsampling = FALSE;

    jpeg_start_decompress(&d.info);
    if (averaging) {
        scaler.emplace(decoded, target);
        row.resize(std::size_t(decoded.width()) * 4);
    } else {
        direct = QImage(decoded, QImage::Format_RGB32);
        if (direct.isNull())
            throw diagnostics::StateError(QString::fromUtf8(unreadable));
    }
    while (d.info.output_scanline < d.info.output_height) {
        const int y = int(d.info.output_scanline);
        // Without averaging libjpeg writes straight into the image; otherwise a single row is
        // reused, and the scaler takes it in before the next read overwrites it.
        JSAMPROW line = averaging ? row.data() : direct.scanLine(y);
        if (jpeg_read_scanlines(&d.info, &line, 1) != 1)
            break;
        if (averaging)
            scaler->addRow(row.data());
    }
    jpeg_finish_decompress(&d.info);
    return ShrunkJpeg{averaging ? scaler->result() : direct, orientation};
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    // The encoder is told to expect 4 bytes a pixel in rgb32Space order, so other formats are
    // converted first.
    const QImage source = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    Compressor c;
    c.info.err = jpeg_std_error(&c.errors.base);
    c.errors.base.error_exit = onError;
    c.errors.base.emit_message = onMessage;
    if (setjmp(c.errors.jump))
        throw std::runtime_error("JPEG encoding failed");
    jpeg_create_compress(&c.info);
    c.created = true;
    jpeg_mem_dest(&c.info, &c.buffer, &c.size);
    c.info.image_width = JDIMENSION(source.width());
    c.info.image_height = JDIMENSION(source.height());
    c.info.input_components = 4;
    c.info.in_color_space = rgb32Space;
    // The defaults depend on in_color_space, so it must be set before, and the quality after, or
    // it would be overwritten.
    jpeg_set_defaults(&c.info);
    // Defaults: baseline Huffman coding, 4:2:0 chroma, a JFIF header and nothing else.
    jpeg_set_quality(&c.info, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height) {
        // libjpeg's row type is not const, but the compressor only reads from it.
        JSAMPROW line = const_cast<JSAMPLE *>(source.constScanLine(int(c.info.next_scanline)));
        jpeg_write_scanlines(&c.info, &line, 1);
    }
    jpeg_finish_compress(&c.info);
    // Buffer and size are final only after the finish call. The bytes are copied, as the
    // Compressor frees its buffer on return.
    return QByteArray(reinterpret_cast<const char *>(c.buffer), qsizetype(c.size));
}

QImage applyOrientation(const QImage &image, int orientation)
{
    // Orientation 1 and values out of range need no turn: the same image is returned in its own
    // format.
    if (orientation < 2 || orientation > 8 || image.isNull())
        return image;
    const QImage source = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    const int w = source.width(), h = source.height();
    const bool swap = swapsSides(orientation);
    QImage out = largeImage(swap ? QSize(h, w) : QSize(w, h), QImage::Format_RGB32);
    // For every upright pixel (dx, dy), the stored pixel it shows.
    auto sourceOf = [&](int dx, int dy) -> QPoint {
        // With orientation 6 and a stored 4x3 picture the result is 3x4: its top left pixel (0, 0)
        // shows stored (0, 2), the bottom left one.
        switch (orientation) {
        case 2: return {w - 1 - dx, dy};         // mirrored
        case 3: return {w - 1 - dx, h - 1 - dy}; // half turn
        case 4: return {dx, h - 1 - dy};         // flipped
        case 5: return {dy, dx};                 // transposed
        case 6: return {dy, h - 1 - dx};         // quarter turn clockwise
        case 7: return {w - 1 - dy, h - 1 - dx}; // transversed
        default: return {w - 1 - dy, dx};        // 8: quarter turn anticlockwise
        }
    };
    const auto *pixels = reinterpret_cast<const QRgb *>(source.constBits());
    // Counted in pixels, from the row length in bytes, to index the pixel array directly.
    const qsizetype stride = source.bytesPerLine() / 4;
    for (int dy = 0; dy < out.height(); ++dy) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(dy));
        for (int dx = 0; dx < out.width(); ++dx) {
            const QPoint p = sourceOf(dx, dy);
            line[dx] = pixels[p.y() * stride + p.x()];
        }
    }
    return out;
}

} // namespace quillo::media

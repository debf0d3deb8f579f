/*
 * Builds an animated PNG by taking apart the ordinary PNGs Qt encodes and rewrapping their
 * compressed data. addFrame splits each encoded frame into checked chunks and collects them;
 * finish puts the collected parts in file order behind the signature. One sequence counter runs
 * through the fcTL and fdAT chunks, so frames must be added in the order they are shown.
 */
#include "media/PngAnimation.h"

#include <QBuffer>
#include <QImageWriter>

#include <array>
#include <stdexcept>

namespace quillo::media {

namespace {

const QByteArray signature("\x89PNG\r\n\x1a\n", 8);

// The PNG checksum covers the type and the data but not the length field. The table holds the
// remainder for each byte value and is built once, on the first call.
std::uint32_t crc32(const QByteArray &type, const QByteArray &data)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    // Both parts run through the same register, which gives the CRC of the joined bytes without
    // joining them.
    for (const QByteArray *part : {&type, &data})
        for (char ch : *part)
            c = table[(c ^ std::uint8_t(ch)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

// PNG numbers are big-endian: 258 is written as 00 00 01 02.
void putU32(QByteArray &out, std::uint32_t v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

void putU16(QByteArray &out, std::uint16_t v)
{
    out.append(char(v >> 8)).append(char(v));
}

std::uint32_t readU32(const char *p)
{
    // Read as unsigned, since a plain char above 0x7f may be negative and would spoil the bits
    // above it.
    auto b = reinterpret_cast<const unsigned char *>(p);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}

QByteArray encodePng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        throw std::runtime_error("PNG encoding failed: " + writer.errorString().toStdString());
    return bytes;
}

} // namespace

// Reading ends at IEND, and bytes after it are ignored.
std::optional<QList<PngChunk>> pngChunks(const QByteArray &png)
{
    if (!png.startsWith(signature))
        return std::nullopt;
    QList<PngChunk> chunks;
    qsizetype at = signature.size();
    while (at < png.size()) {
        // 12 bytes are the length, type and CRC around the data. This check also keeps the
        // subtraction in the next one from going below zero.
        if (png.size() - at < 12)
            return std::nullopt;
        const std::uint32_t length = readU32(png.constData() + at);
        // mid() would quietly cut a chunk that runs past the end, so the length is compared first.
        if (length > std::uint32_t(png.size() - at - 12))
            return std::nullopt;
        PngChunk chunk{png.mid(at + 4, 4), png.mid(at + 8, length)};
        if (crc32(chunk.type, chunk.data) != readU32(png.constData() + at + 8 + length))
            return std::nullopt;
        at += 12 + qsizetype(length);
        // Noted before the chunk is moved into the list, which may leave its type empty.
        const bool end = chunk.type == "IEND";
        chunks.append(std::move(chunk));
        if (end)
            break;
    }
    return chunks;
}

QByteArray pngChunkBytes(const QByteArray &type, const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size() + 12);
    // The length counts the data alone, without type and CRC.
    putU32(out, std::uint32_t(data.size()));
    out.append(type).append(data);
    putU32(out, crc32(type, data));
    return out;
}

// A negative count plays for ever, like 0.
AnimatedPngWriter::AnimatedPngWriter(int plays) : _plays(plays < 0 ? 0 : plays) {}

// Takes the next sequence number, so it must be called exactly where its chunk belongs among the
// numbered ones.
QByteArray AnimatedPngWriter::_frameControl(int width, int height, int delayMs)
{
    // The delay is a fraction of a second in two 16-bit fields.
    delayMs = std::max(delayMs, 0);
    std::uint16_t num = 0, den = 1000;
    // Up to 65535 ms the delay is exact, in thousandths. Longer ones are cut to whole seconds:
    // 70500 ms becomes 70/1.
    if (delayMs <= 0xffff) {
        num = std::uint16_t(delayMs);
    } else {
        num = std::uint16_t(std::min(delayMs / 1000, 0xffff));
        den = 1;
    }
    QByteArray data;
    putU32(data, std::uint32_t(_sequence++));
    putU32(data, std::uint32_t(width));
    putU32(data, std::uint32_t(height));
    putU32(data, 0); // x offset
    putU32(data, 0); // y offset
    putU16(data, num);
    putU16(data, den);
    data.append(char(0)); // dispose: none; every frame covers the whole canvas
    data.append(char(0)); // blend: source, so transparent pixels replace what was there
    return pngChunkBytes("fcTL", data);
}

void AnimatedPngWriter::addFrame(const QImage &frame, int delayMs)
{
    const QByteArray png = encodePng(frame);
    const auto chunks = pngChunks(png);
    if (!chunks || chunks->isEmpty() || chunks->first().type != "IHDR")
        throw std::runtime_error("PNG encoder gave an unreadable file");
    if (_frames == 0) {
        _plainFirst = png;
        _ihdr = chunks->first().data;
        // Takes number 0. The first frame's IDAT carries no number, so the second frame's fcTL
        // gets 1 and its first fdAT 2.
        _firstControl = _frameControl(frame.width(), frame.height(), delayMs);
        // Chunks ahead of the image data are kept for the file's header; others after it are
        // dropped.
        bool inData = false;
        for (qsizetype i = 1; i < chunks->size(); ++i) {
            const PngChunk &chunk = chunks->at(i);
            if (chunk.type == "IDAT") {
                inData = true;
                _body += pngChunkBytes("IDAT", chunk.data);
            } else if (!inData && chunk.type != "IEND") {
                _header.append(chunk);
            }
        }
    } else {
        // IHDR holds size, bit depth and colour type, and the finished file has just one for all
        // frames.
        if (chunks->first().data != _ihdr)
            throw std::runtime_error("animation frames differ in size or pixel format");
        _body += _frameControl(frame.width(), frame.height(), delayMs);
        for (const PngChunk &chunk : *chunks) {
            if (chunk.type != "IDAT")
                continue;
            // An fdAT is an IDAT's data with a sequence number in front.
            QByteArray data;
            putU32(data, std::uint32_t(_sequence++));
            data += chunk.data;
            _body += pngChunkBytes("fdAT", data);
        }
    }
    ++_frames;
}

QByteArray AnimatedPngWriter::finish() const
{
    // Without any frame this is an empty array.
    if (_frames <= 1)
        return _plainFirst;
    QByteArray out = signature;
    out += pngChunkBytes("IHDR", _ihdr);
    QByteArray control;
    // acTL stands before the image data but holds the frame count, which is why the file is put
    // together only here.
    putU32(control, std::uint32_t(_frames));
    putU32(control, std::uint32_t(_plays));
    out += pngChunkBytes("acTL", control);
    for (const PngChunk &chunk : _header)
        out += pngChunkBytes(chunk.type, chunk.data);
    out += _firstControl;
    out += _body;
    out += pngChunkBytes("IEND", {});
    return out;
}

} // namespace quillo::media

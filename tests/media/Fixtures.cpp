/*
 * Makes picture files for tests and reads back the parts of PNG and JPEG files that tests compare.
 * Still pictures go through Qt's image writer, while animated WebP, GIF and the Exif segment are
 * put together byte by byte with the small helpers at the top. The readers walk chunk or segment
 * lengths without decoding pixels. The builders take well-formed arguments for granted: animations
 * need at least one frame, and the frames must share the first one's size.
 */
#include "Fixtures.h"

#include <QBuffer>
#include <QHash>
#include <QImageWriter>

#include <stdexcept>

namespace fixtures {

namespace {

// The little-endian writers keep just the low bytes of the value: 300 becomes 0x2c 0x01.
void le16(QByteArray &out, int v)
{
    out.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}

void le24(QByteArray &out, int v)
{
    out.append(char(v & 0xff)).append(char((v >> 8) & 0xff)).append(char((v >> 16) & 0xff));
}

void le32(QByteArray &out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((v >> shift) & 0xff));
}

// A RIFF chunk: four-character id, little-endian size, data, padded to an even length.
QByteArray riffChunk(const char *id, const QByteArray &data)
{
    QByteArray chunk(id, 4);
    le32(chunk, std::uint32_t(data.size()));
    chunk += data;
    // The padding byte is not counted in the size field written above, so a reader has to round up
    // for itself.
    if (data.size() % 2)
        chunk.append('\0');
    return chunk;
}

// The caller makes sure that four bytes are there. The cast through uint8_t keeps a byte such as
// 0xff from being sign-extended over the others.
std::uint32_t be32(const QByteArray &b, qsizetype at)
{
    auto u = [&](qsizetype i) { return std::uint32_t(std::uint8_t(b[at + i])); };
    return (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
}

// LZW without compression: a clear code before the table would widen the codes, so every code
// stays 9 bits long and each pixel is its own literal.
QByteArray lzwLiterals(const QList<std::uint8_t> &indices)
{
    QByteArray bytes;
    std::uint32_t buffer = 0;
    int bits = 0;
    // Codes are packed from the lowest bit up. At most 7 bits are left from the code before, so
    // the buffer never holds more than 16.
    auto put = [&](int code) {
        buffer |= std::uint32_t(code) << bits;
        bits += 9;
        while (bits >= 8) {
            bytes.append(char(buffer & 0xff));
            buffer >>= 8;
            bits -= 8;
        }
    };
    const int clear = 256, end = 257;
    for (qsizetype i = 0; i < indices.size(); ++i) {
        // A decoder adds a table entry for each code after the first, starting at 258. With 250
        // literals it gets to 506, short of the 512 at which codes would grow to 10 bits; the
        // clear code then empties the table.
        if (i % 250 == 0)
            put(clear);
        put(indices[i]);
    }
    put(end);
    if (bits > 0)
        bytes.append(char(buffer & 0xff));
    QByteArray blocks;
    blocks.append(char(8)); // minimum code size
    // GIF data comes in blocks of at most 255 bytes, each led by its length; a zero length ends
    // them.
    for (qsizetype at = 0; at < bytes.size(); at += 255) {
        const QByteArray part = bytes.mid(at, 255);
        blocks.append(char(part.size())).append(part);
    }
    blocks.append(char(0));
    return blocks;
}

} // namespace

QByteArray encoded(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    // Throws so that a missing format plugin shows up here and not as an empty picture in a later
    // check.
    if (!writer.write(image))
        throw std::runtime_error("fixture encoding failed: " + writer.errorString().toStdString());
    return bytes;
}

// The canvas takes its size from the first frame, and delaysMs must have an entry for each frame.
// Sizes are stored less one, so a width of 12 is written as 11.
QByteArray animatedWebp(const QList<QImage> &frames, const QList<int> &delaysMs, int loops)
{
    const int w = frames.first().width(), h = frames.first().height();
    QByteArray body("WEBP");
    QByteArray vp8x;
    vp8x.append(char(0x02 | 0x10)); // animation, alpha
    vp8x.append(3, '\0');
    le24(vp8x, w - 1);
    le24(vp8x, h - 1);
    body += riffChunk("VP8X", vp8x);
    QByteArray anim;
    le32(anim, 0xffffffff); // background colour
    le16(anim, loops);
    body += riffChunk("ANIM", anim);
    for (qsizetype i = 0; i < frames.size(); ++i) {
        // A single-picture lossless WebP from Qt's writer; its chunks after the header are the frame.
        const QByteArray single = encoded(frames[i], "webp", 100);
        QByteArray frameData;
        // Starts after "RIFF", the file size and "WEBP", 12 bytes in all.
        for (qsizetype at = 12; at + 8 <= single.size();) {
            const QByteArray id = single.mid(at, 4);
            const auto size = qsizetype(std::uint8_t(single[at + 4]) | std::uint8_t(single[at + 5]) << 8
                                        | std::uint8_t(single[at + 6]) << 16 | std::uint32_t(std::uint8_t(single[at + 7])) << 24);
            const qsizetype whole = 8 + size + (size % 2);
            // The extended header belongs once at the head of the file, where it is already
            // written, and not inside a frame.
            if (id != "VP8X")
                frameData += single.mid(at, whole);
            at += whole;
        }
        QByteArray anmf;
        le24(anmf, 0); // x / 2
        le24(anmf, 0); // y / 2
        le24(anmf, w - 1);
        le24(anmf, h - 1);
        le24(anmf, delaysMs[i]);
        anmf.append(char(0x02)); // no blending, no disposal
        anmf += frameData;
        body += riffChunk("ANMF", anmf);
    }
    QByteArray file("RIFF");
    // The body begins with "WEBP", so those four bytes count towards the size, while "RIFF" and
    // the size field do not.
    le32(file, std::uint32_t(body.size()));
    return file + body;
}

// Colours get their index in order of first appearance across the frames, so one global table
// serves the whole file. Delays are in hundredths of a second; without a loop count the loop block
// is left out altogether.
QByteArray gif(const QList<QImage> &frames, const QList<int> &delaysCs, std::optional<int> loops)
{
    const int w = frames.first().width(), h = frames.first().height();
    QHash<QRgb, int> palette;
    QList<QRgb> colours;
    for (const QImage &frame : frames) {
        const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb c = rgb.pixel(x, y) | 0xff000000u;
                if (!palette.contains(c)) {
                    palette.insert(c, int(colours.size()));
                    colours.append(c);
                }
            }
    }
    // Each pixel is stored as a one-byte index, which can't tell more than 256 colours apart.
    if (colours.size() > 256)
        throw std::runtime_error("too many colours for a GIF fixture");
    QByteArray out("GIF89a");
    le16(out, w);
    le16(out, h);
    out.append(char(0xf7)).append(char(0)).append(char(0)); // 256-entry global table
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < colours.size() ? colours[i] : 0;
        out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    }
    if (loops) {
        // The explicit length fits the block up to the loop count, which follows as a separate
        // value.
        out.append("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16);
        le16(out, *loops);
        out.append(char(0));
    }
    for (qsizetype f = 0; f < frames.size(); ++f) {
        // The length is given because the literal contains a zero byte.
        out.append("\x21\xf9\x04\x00", 4);
        // A missing delay falls back to 10, that is 100 ms.
        le16(out, delaysCs.value(f, 10));
        out.append(char(0)).append(char(0));
        out.append(char(0x2c));
        le16(out, 0);
        le16(out, 0);
        le16(out, w);
        le16(out, h);
        out.append(char(0));
        const QImage rgb = frames[f].convertToFormat(QImage::Format_RGB32);
        QList<std::uint8_t> indices;
        indices.reserve(qsizetype(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                indices.append(std::uint8_t(palette.value(rgb.pixel(x, y) | 0xff000000u)));
        out.append(lzwLiterals(indices));
    }
    out.append(char(0x3b));
    return out;
}

// Inserts the segment right after the two-byte start marker, so the input must begin with one.
// Only the TIFF part follows bigEndian.
QByteArray withExifOrientation(const QByteArray &jpeg, int orientation, bool bigEndian)
{
    QByteArray tiff;
    auto u16 = [&](int v) {
        if (bigEndian)
            tiff.append(char(v >> 8)).append(char(v & 0xff));
        else
            tiff.append(char(v & 0xff)).append(char(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        if (bigEndian)
            tiff.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
        else
            tiff.append(char(v)).append(char(v >> 8)).append(char(v >> 16)).append(char(v >> 24));
    };
    tiff.append(bigEndian ? "MM" : "II");
    u16(42);
    // The directory starts at offset 8, straight after this header.
    u32(8);
    u16(2); // two entries: a camera make, then the orientation
    u16(0x010f);
    u16(2);
    u32(4);
    // Four bytes with the closing zero, so the value fits into the entry itself and needs no
    // offset.
    tiff.append("Cam", 4);
    u16(0x0112);
    u16(3);
    u32(1);
    u16(orientation);
    // Fills the four-byte value field; a short sits in its first two bytes in either byte order.
    u16(0);
    u32(0); // no next IFD
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    // The length counts its own two bytes but not the marker, and is big-endian in any JPEG. The
    // body is 44 bytes here, so 46 is written.
    segment.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xff));
    segment += body;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

ApngInfo apngInfo(const QByteArray &png)
{
    ApngInfo info;
    qsizetype at = 8;
    // Length, type and checksum take 12 bytes around the data, so anything shorter can't be a
    // chunk. Empty input gives an unchanged ApngInfo.
    while (at + 12 <= png.size()) {
        const std::uint32_t length = be32(png, at);
        const QByteArray type = png.mid(at + 4, 4);
        const qsizetype data = at + 8;
        if (type == "acTL") {
            info.animated = true;
            info.frames = int(be32(png, data));
            info.plays = int(be32(png, data + 4));
        } else if (type == "fcTL") {
            info.fcTLSequence.append(int(be32(png, data)));
            // The delay follows the sequence number, width, height and two offsets, five fields of
            // four bytes.
            const int num = (std::uint8_t(png[data + 20]) << 8) | std::uint8_t(png[data + 21]);
            const int den = (std::uint8_t(png[data + 22]) << 8) | std::uint8_t(png[data + 23]);
            // A zero denominator stands for 100 in APNG, hence num * 10. Otherwise 35 / 100 gives
            // 350 ms, with fractions cut off.
            info.delaysMs.append(den == 0 ? num * 10 : num * 1000 / den);
        }
        at += 12 + qsizetype(length);
    }
    return info;
}

QList<int> jpegMarkers(const QByteArray &jpeg)
{
    QList<int> markers;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && std::uint8_t(jpeg[at]) == 0xff) {
        const int marker = std::uint8_t(jpeg[at + 1]);
        markers.append(marker);
        // Compressed picture data follows this marker and has no length to step over.
        if (marker == 0xda)
            break;
        // The stored length includes its own two bytes, so only the marker's two are added.
        at += 2 + ((std::uint8_t(jpeg[at + 2]) << 8) | std::uint8_t(jpeg[at + 3]));
    }
    return markers;
}

QImage filled(int width, int height, QColor colour)
{
    // Colour is not premultiplied in this format, so a translucent fill keeps its exact channel
    // values.
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

} // namespace fixtures

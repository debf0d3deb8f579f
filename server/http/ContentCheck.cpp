/*
 * Finds out what stored bytes are and builds the headers they are served with. pictureType() picks
 * a reader by the first bytes, then has libjpeg or Qt read the picture's header, so a right
 * signature alone is not enough. The JPEG path feeds libjpeg from the device through DeviceSource
 * and leaves on its errors through ErrorJump. startsLike() and looksExecutable() compare first
 * bytes only.
 */
#include "http/ContentCheck.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace quillo::server::content {
namespace {

// libjpeg reads through this from the device, a chunk at a time.
struct DeviceSource
{
    // Has to stay the first member: the callbacks get a pointer to pub and cast it back to the
    // whole struct.
    jpeg_source_mgr pub;
    QIODevice *device;
    bool ended;
    JOCTET buffer[16 * 1024];
};

struct ErrorJump
{
    // First member for the same reason, as jumpOut() casts info->err.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info)
{
    auto *src = reinterpret_cast<DeviceSource *>(info->src);
    qint64 n = src->device->read(reinterpret_cast<char *>(src->buffer), sizeof src->buffer);
    if (n <= 0) {
        // Cut short: hand libjpeg an end marker, as its own sources do, and remember it.
        src->ended = true;
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = size_t(n);
    return TRUE;
}

// A skip may run past the buffer. Skipping 20000 with 100 buffered drops those, then a full 16384,
// and takes the last 3516 from the next fill.
void skipInput(j_decompress_ptr info, long count)
{
    auto *src = reinterpret_cast<DeviceSource *>(info->src);
    while (count > long(src->pub.bytes_in_buffer)) {
        count -= long(src->pub.bytes_in_buffer);
        fillInput(info);
        // The buffer now holds the made-up end marker, which must stay for libjpeg to find; going
        // on would refill it two bytes at a time.
        if (src->ended)
            return;
    }
    if (count > 0) {
        src->pub.next_input_byte += count;
        src->pub.bytes_in_buffer -= size_t(count);
    }
}

// libjpeg's own error_exit ends the process, and a replacement must not return.
[[noreturn]] void jumpOut(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorJump *>(info->err)->jump, 1); }

void stayQuiet(j_common_ptr) {}

// Only trivially destructible objects live here: the error path leaves through longjmp.
bool jpegHeaderReads(QIODevice &device)
{
    jpeg_decompress_struct info;
    ErrorJump error;
    DeviceSource src;
    info.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = jumpOut;
    error.pub.output_message = stayQuiet;
    // Set before the first libjpeg call that can fail, so that jumpOut() has a live target.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    src.pub.init_source = initSource;
    src.pub.fill_input_buffer = fillInput;
    src.pub.skip_input_data = skipInput;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = termSource;
    // An empty buffer makes libjpeg call fillInput() before its first read.
    src.pub.next_input_byte = nullptr;
    src.pub.bytes_in_buffer = 0;
    src.device = &device;
    src.ended = false;
    info.src = &src.pub;
    // Once the device has run dry during the header, the picture is refused, even if libjpeg was
    // content.
    const bool ok = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK && info.image_width > 0 && info.image_height > 0
                    && !src.ended;
    jpeg_destroy_decompress(&info);
    return ok;
}

bool qtReaderSizes(QIODevice &device, const QByteArray &format)
{
    QImageReader reader(&device, format);
    // Keeps the reader to the given format instead of letting it choose by content.
    reader.setDecideFormatFromContent(false);
    if (!reader.canRead())
        return false;
    const QSize size = reader.size();
    return size.isValid() && !size.isEmpty();
}

} // namespace

QByteArray pictureType(QIODevice &device)
{
    if (!device.isOpen() || device.isSequential() || !device.seek(0))
        return {};
    // Twelve bytes reach through the WEBP mark at offset 8; peek leaves the position at 0 for the
    // readers.
    const QByteArray start = device.peek(12);
    QByteArray type;
    if (start.startsWith("\xFF\xD8\xFF"))
        type = jpegHeaderReads(device) ? "image/jpeg" : "";
    else if (start.startsWith("\x89PNG\r\n\x1A\n"))
        type = qtReaderSizes(device, "png") ? "image/png" : "";
    else if (start.startsWith("GIF87a") || start.startsWith("GIF89a"))
        type = qtReaderSizes(device, "gif") ? "image/gif" : "";
    else if (start.startsWith("RIFF") && start.mid(8, 4) == "WEBP")
        type = qtReaderSizes(device, "webp") ? "image/webp" : "";
    device.seek(0);
    return type;
}

QByteArray pictureType(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return pictureType(buffer);
}

QByteArray pictureTypeOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return pictureType(file);
}

QList<std::pair<QByteArray, QByteArray>> storedContentHeaders(bool attachment, const QString &fileName)
{
    QList<std::pair<QByteArray, QByteArray>> headers{
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Security-Policy", "default-src 'none'"},
    };
    if (!attachment)
        return headers;
    QByteArray disposition = "attachment";
    if (!fileName.isEmpty()) {
        // A plain ASCII fallback for old clients, the exact name in RFC 5987 form for the rest.
        QByteArray ascii;
        // Quotes, backslashes and control characters would break the quoted string. "Grüße.txt"
        // becomes "Gr__e.txt" here and Gr%C3%BC%C3%9Fe.txt in the exact form.
        for (const QChar c : fileName)
            ascii += (c.unicode() >= 0x20 && c.unicode() < 0x7f && c != u'"' && c != u'\\') ? char(c.unicode()) : '_';
        disposition += "; filename=\"" + ascii + "\"; filename*=UTF-8''" + fileName.toUtf8().toPercentEncoding();
    }
    headers.append(std::pair<QByteArray, QByteArray>("Content-Disposition", disposition));
    return headers;
}

QByteArray typeOfExtension(const QString &ext)
{
    return "image/" + (ext == QLatin1String("jpg") ? QByteArray("jpeg") : ext.toLatin1());
}

bool startsLike(const QByteArray &head, const QString &ext)
{
    if (ext == QLatin1String("jpg"))
        return head.startsWith("\xFF\xD8\xFF");
    if (ext == QLatin1String("png"))
        return head.startsWith("\x89PNG\r\n\x1A\n");
    if (ext == QLatin1String("gif"))
        return head.startsWith("GIF87a") || head.startsWith("GIF89a");
    if (ext == QLatin1String("webp"))
        return head.startsWith("RIFF") && head.mid(8, 4) == "WEBP";
    return false;
}

bool looksExecutable(const QByteArray &head)
{
    // The ELF literal is split because the E would otherwise be read as a further digit of the hex
    // escape.
    return head.startsWith("MZ") || head.startsWith("\x7F" "ELF") || head.startsWith("\xCF\xFA\xED\xFE")
           || head.startsWith("\xCE\xFA\xED\xFE") || head.startsWith("\xCA\xFE\xBA\xBE");
}

} // namespace quillo::server::content

/*
 * Turns the bytes of a picked picture into upright, downsized JPEGs. Bytes that look like a JPEG
 * go to the dedicated shrinking decoder first; if it gives nothing, or they are another format,
 * Qt's reader decodes the first frame and the box scaler reduces it. pickPhoto chains background
 * tasks: read the file, make the full picture, then make the thumbnail from that result.
 */
#include "media/Photo.h"

#include "diagnostics/Failures.h"
#include "media/Background.h"
#include "media/BoxScaler.h"
#include "media/Decode.h"
#include "media/Jpeg.h"
#include "media/Limits.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>

namespace quillo::media {

namespace {

[[noreturn]] void unreadable()
{
    throw diagnostics::StateError(QStringLiteral("그림 파일을 읽지 못했습니다"));
}

// Any format Qt's plugins read: the first frame, turned upright, box-averaged.
QImage decodeGeneral(const QByteArray &bytes, int longest)
{
    QBuffer buffer;
    buffer.setData(bytes);
    auto reader = imageReader(buffer);
    reader->setAutoTransform(true);
    const QSize stored = reader->size();
    // Checked on the header's size, before read() allocates the pixels. A format that tells no
    // size up front passes here and is left to read().
    if (stored.isValid() && !sizeWithinLimit(stored, limits::maxDecodePixels))
        unreadable();
    const QImage image = reader->read();
    if (image.isNull())
        unreadable();
    // Sized from the decoded image, not from `stored`: the automatic turn may have swapped width
    // and height.
    return boxScaled(image, shrunkSize(image.size(), longest));
}

} // namespace

QSize shrunkSize(QSize upright, int longest)
{
    // 64 bits, because 2 * other * m can exceed an int for a large picture.
    const qint64 w = upright.width(), h = upright.height(), m = std::max(longest, 1);
    if (w <= m && h <= m)
        return upright;
    // other * m / side, rounded half up (everything is positive).
    auto scaled = [m](qint64 other, qint64 side) { return int(std::max<qint64>(1, (2 * other * m + side) / (2 * side))); };
    if (w < h)
        return QSize(scaled(w, h), int(m));
    // 4000 x 3000 at 1600 gives a height of (2*3000*1600 + 4000) / 8000 = 1200. For 10000 x 2 the
    // division gives 0, and the lower bound keeps the side at 1.
    return QSize(int(m), scaled(h, w));
}

QByteArray _shrink(const QByteArray &bytes, int longest, int quality)
{
    QImage upright;
    std::optional<ShrunkJpeg> jpeg;
    if (looksLikeJpeg(bytes))
        jpeg = decodeJpegShrunk(bytes, longest);
    // The shrinking decoder hands the orientation back beside the pixels, so it is applied here;
    // decodeGeneral has already turned its picture.
    if (jpeg)
        upright = applyOrientation(jpeg->image, jpeg->orientation);
    else
        upright = decodeGeneral(bytes, longest);
    // A fresh encode writes no EXIF, comment or colour profile; transparency is dropped.
    return encodeJpeg(upright, quality);
}

QCoro::Task<QByteArray> shrinkPhoto(QByteArray bytes, int longest, int quality)
{
    // Tasks are named before co_await: GCC 12 can destroy a temporary of a co_await expression
    // twice, which frees shared bytes under our feet.
    auto work = inBackground([bytes = std::move(bytes), longest, quality] { return _shrink(bytes, longest, quality); });
    QByteArray jpeg = co_await std::move(work);
    co_return jpeg;
}

QCoro::Task<QByteArray> pngToJpeg(QByteArray bytes)
{
    return shrinkPhoto(std::move(bytes), croppedLongest, croppedQuality);
}

QSize imageSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    auto reader = imageReader(buffer);
    reader->setAutoTransform(false);
    const QSize size = reader->size();
    if (!size.isValid() || size.isEmpty())
        unreadable();
    return size;
}

QString photoPickerFolder()
{
    return existingFolder(QStandardPaths::PicturesLocation);
}

QString existingFolder(QStandardPaths::StandardLocation location)
{
    // When the system knows no such folder the path is empty, which is no directory either, so
    // home is given.
    const QString folder = QStandardPaths::writableLocation(location);
    return QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

QStringList photoPickerPatterns()
{
    return {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png"), QStringLiteral("*.gif"),
            QStringLiteral("*.webp"), QStringLiteral("*.bmp")};
}

QCoro::Task<std::optional<Photo>> pickPhoto(QString pickedPath)
{
    if (pickedPath.isEmpty())
        co_return std::nullopt;
    auto reading = inBackground([pickedPath] {
        QFile file(pickedPath);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + pickedPath.toStdString() + ": " + file.errorString().toStdString());
        return file.readAll();
    });
    const QByteArray bytes = co_await std::move(reading);
    // Named tasks: see shrinkPhoto.
    Photo photo;
    auto full = shrinkPhoto(bytes, photoLongest, photoQuality);
    photo.full = co_await std::move(full);
    // Made from the shrunk picture, so the large original is not decoded a second time.
    auto thumbnail = shrinkPhoto(photo.full, thumbnailLongest, thumbnailQuality);
    photo.thumbnail = co_await std::move(thumbnail);
    // The fresh JPEG carries no orientation, so its stored size is also the size it is shown at.
    const QSize size = imageSize(photo.full);
    photo.width = size.width();
    photo.height = size.height();
    co_return photo;
}

} // namespace quillo::media

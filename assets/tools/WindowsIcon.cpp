/*
 * Encodes each image as PNG, then writes the icon header, the entry table and the PNG data in that
 * order. The encoding comes first because the table states each PNG's size and offset ahead of the
 * data. A single null or oversized image, or a failed save, makes the whole result empty.
 */
#include "WindowsIcon.h"

#include <QBuffer>
#include <QDataStream>

namespace quillo::assetgen {

QByteArray windowsIcon(const QList<QImage> &images)
{
    QList<QByteArray> pngs;
    for (const QImage &image : images) {
        if (image.isNull() || image.width() > 256 || image.height() > 256)
            return {};
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG"))
            return {};
        pngs.append(png);
    }
    QByteArray ico;
    QDataStream out(&ico, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // ICONDIR: reserved, type 1 (icon), count; then one 16-byte entry per image.
    out << quint16(0) << quint16(1) << quint16(images.size());
    // Data starts right after the table: with two images at 6 + 32 = 38, so a 500-byte first PNG
    // puts the second at 538.
    quint32 offset = 6 + 16 * quint32(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        // 0 stands for 256 in the one-byte width and height.
        out << quint8(images[i].width() & 0xff) << quint8(images[i].height() & 0xff) << quint8(0) << quint8(0)
            << quint16(1) << quint16(32) << quint32(pngs[i].size()) << offset;
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray &png : std::as_const(pngs))
        out.writeRawData(png.constData(), int(png.size()));
    return ico;
}

} // namespace quillo::assetgen

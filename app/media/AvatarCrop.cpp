/*
 * Computes which part of a picture a pannable, zoomable square shows, and renders that part as a
 * PNG. The view functions keep no state: each takes a view and returns a new one, and zooming and
 * panning both end in clampView. visibleSource turns the view into the pixel rectangle that
 * rendering takes. The same cover and side must accompany a view throughout, because its offset is
 * measured in their units.
 */
#include "media/AvatarCrop.h"

#include "diagnostics/Failures.h"
#include "media/Background.h"
#include "media/Decode.h"
#include "media/Limits.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillo::media {

int cropSide(QSizeF screen)
{
    // A 400 × 800 screen gives min(352, 400) = 352.
    return std::max(1, int(std::floor(std::min(screen.width() - 48, screen.height() * 0.5))));
}

QSizeF coverSize(QSize picture, double side)
{
    if (picture.isEmpty())
        return {side, side};
    const double ratio = double(picture.width()) / picture.height();
    // With side 300, a 400 × 200 picture has ratio 2 and becomes 600 × 300.
    if (ratio >= 1)
        return {ratio * side, side};
    return {side, side / ratio};
}

CropView centredView(QSizeF cover, double side)
{
    return {1.0, QPointF(-(cover.width() - side) / 2, -(cover.height() - side) / 2)};
}

CropView clampView(CropView view, QSizeF cover, double side)
{
    view.zoom = std::clamp(view.zoom, cropMinZoom, cropMaxZoom);
    // The scaled picture always reaches past every edge of the square.
    const double minX = side - cover.width() * view.zoom;
    const double minY = side - cover.height() * view.zoom;
    // The inner min keeps the lower bound from rising above 0, since std::clamp is undefined when
    // its bounds cross.
    view.offset.setX(std::clamp(view.offset.x(), std::min(minX, 0.0), 0.0));
    view.offset.setY(std::clamp(view.offset.y(), std::min(minY, 0.0), 0.0));
    return view;
}

CropView zoomView(CropView view, double factor, QPointF focus, QSizeF cover, double side)
{
    // The zoom is limited before the offset is derived from it, so the picture does not slide when
    // zooming on at the limit.
    const double zoom = std::clamp(view.zoom * factor, cropMinZoom, cropMaxZoom);
    // The picture point under the focus stays under it.
    const QPointF picturePoint = (focus - view.offset) / view.zoom;
    // With focus 150, offset -150 and zoom going from 1 to 2, the picture point is 300 and the new
    // offset 150 - 600 = -450.
    view.offset = focus - picturePoint * zoom;
    view.zoom = zoom;
    return clampView(view, cover, side);
}

CropView panView(CropView view, QPointF delta, QSizeF cover, double side)
{
    view.offset += delta;
    return clampView(view, cover, side);
}

QRectF visibleSource(const CropView &view, QSize picture, QSizeF cover, double side)
{
    // Square units → cover units → picture pixels.
    const double toPixels = cover.width() > 0 ? picture.width() / cover.width() : 1.0;
    // Offset -450 at zoom 2 with side 300 starts at 225 and spans 150 cover units.
    const QRectF inCover(-view.offset / view.zoom, QSizeF(side, side) / view.zoom);
    return QRectF(inCover.topLeft() * toPixels, inCover.size() * toPixels);
}

QByteArray _renderCrop(const QByteArray &picture, const QRectF &source)
{
    auto unreadable = [] { return diagnostics::StateError(QStringLiteral("그림 파일을 읽지 못했습니다")); };
    QBuffer buffer;
    buffer.setData(picture);
    auto reader = imageReader(buffer);
    reader->setAutoTransform(true);
    const QSize stored = reader->size();
    // Checked before read() so that an oversized picture is refused without being decoded. The
    // size is the one before rotation, which leaves the pixel count unchanged.
    if (stored.isValid() && !sizeWithinLimit(stored, limits::maxDecodePixels))
        throw unreadable();
    const QImage image = reader->read().convertToFormat(QImage::Format_RGB32);
    if (image.isNull() || source.isEmpty())
        throw unreadable();

    // Only the pixels the square shows (plus the one around for filtering) are worked on, so that
    // a 1 × 2048 strip zoomed to fill the square stays small.
    const QRect region = source.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(image.rect());
    QImage part = image.copy(region);
    QRectF from = source.translated(-region.topLeft());
    // A large step down is averaged first; the painter's filter only samples.
    const double scale = croppedSide / source.width();
    if (scale < 0.5) {
        const QSize smaller(std::max(1, int(std::lround(part.width() * scale))),
                            std::max(1, int(std::lround(part.height() * scale))));
        // Rounding makes the real ratio differ from scale: 1538 pixels at 0.25 become 385, so the
        // source rectangle must follow 385/1538 to stay aligned.
        const double sx = double(smaller.width()) / part.width(), sy = double(smaller.height()) / part.height();
        part = part.scaled(smaller, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        from = QRectF(from.x() * sx, from.y() * sy, from.width() * sx, from.height() * sy);
    }

    QImage square(croppedSide, croppedSide, QImage::Format_RGB32);
    square.fill(Qt::black);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&square);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, croppedSide, croppedSide), part, from);
    }
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    square.save(&out, "PNG");
    return png;
}

QCoro::Task<QByteArray> renderCrop(QByteArray picture, QRectF source)
{
    // The job owns the picture bytes while it runs; a StateError thrown there resurfaces at the
    // co_await.
    auto work = inBackground([picture = std::move(picture), source] { return _renderCrop(picture, source); });
    QByteArray png = co_await std::move(work);
    co_return png;
}

} // namespace quillo::media

#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

// The geometry of the avatar crop square: the picture is laid out to cover a square of side S,
// then panned and zoomed inside it. Everything is in the square's logical units.
namespace quillo::media {

inline constexpr double cropMinZoom = 1.0;
inline constexpr double cropMaxZoom = 6.0;
inline constexpr int croppedSide = 384;

// S = floor(min(width − 48, height × 0.5)) for a screen of that logical size; at least 1.
int cropSide(QSizeF screen);

// The picture laid out so that its shorter side equals `side` and it covers the square.
QSizeF coverSize(QSize picture, double side);

// The pan and zoom of the picture inside the square: the picture's cover box scaled by `zoom`
// and moved by `offset` (its top-left corner relative to the square's).
struct CropView {
    double zoom = 1.0;
    QPointF offset;

    bool operator==(const CropView &other) const = default;
};

// The picture centred in the square at zoom 1.
CropView centredView(QSizeF cover, double side);

// The same view with the zoom limited to 1..6 and the picture still covering the whole square.
CropView clampView(CropView view, QSizeF cover, double side);

// Zooms by `factor` around `focus` (a point of the square), then clamps.
CropView zoomView(CropView view, double factor, QPointF focus, QSizeF cover, double side);

// Pans by `delta`, then clamps.
CropView panView(CropView view, QPointF delta, QSizeF cover, double side);

// The part of the picture, in its own pixels, that the square shows.
QRectF visibleSource(const CropView &view, QSize picture, QSizeF cover, double side);

// Renders the visible square of `picture` (encoded bytes, upright) to a `croppedSide` square PNG
// on a worker thread. Fails with "그림 파일을 읽지 못했습니다" when the bytes do not decode.
QCoro::Task<QByteArray> renderCrop(QByteArray picture, QRectF source);

// The same on the calling thread.
QByteArray _renderCrop(const QByteArray &picture, const QRectF &source);

} // namespace quillo::media

#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace quillo::assetgen {

// Renders an SVG file into a transparent image of exactly `size`, keeping its aspect ratio.
// Sets `error` and returns a null image when the file is missing or not a valid SVG.
QImage renderSvg(const QString &path, QSize size, QString *error);

// Puts a die-cut sticker border of `radius` pixels in `color` behind everything drawn,
// following the drawing's silhouette with an anti-aliased edge.
QImage withStickerBorder(const QImage &image, double radius, QColor color);

// Fraction of pixels that are not fully transparent; a blank render means a broken source.
double coverage(const QImage &image);

} // namespace quillo::assetgen

/*
 * Draws SVG sources into images, puts a coloured outline behind a drawing and measures how much of
 * an image is painted. The functions share no state: each takes its input by argument and returns
 * a new value, so a rendered image can go on to the outline or the measurement. Both of those work
 * from the alpha channel alone to find the drawing.
 */
#include "Pictures.h"

#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillo::assetgen {

QImage renderSvg(const QString &path, QSize size, QString *error)
{
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("missing source %1").arg(path);
        return {};
    }
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        *error = QStringLiteral("not a valid SVG: %1").arg(path);
        return {};
    }
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the drawing may leave some untouched: a 100×50
    // drawing in a 64×64 image covers only 64×32.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}

QImage withStickerBorder(const QImage &source, double radius, QColor color)
{
    // The row casts below need 32-bit QRgb pixels, whatever format came in.
    const QImage src = source.convertToFormat(QImage::Format_ARGB32);
    const int w = src.width();
    const int h = src.height();
    std::vector<float> alpha(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * w + x] = qAlpha(line[x]) / 255.f;
    }

    // Disc offsets with a coverage weight that softens the rim over one pixel.
    struct Offset { int dx, dy; float weight; };
    std::vector<Offset> disc;
    // With radius 2 the reach is 3: offsets up to distance 1.5 weigh 1, distance 2 weighs 0.5, and
    // from 2.5 on they drop out.
    const int reach = int(std::ceil(radius + 0.5));
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const double d = std::hypot(dx, dy);
            const float weight = float(std::clamp(radius + 0.5 - d, 0.0, 1.0));
            if (weight > 0)
                disc.push_back({dx, dy, weight});
        }

    // The result keeps the source's size, so a drawing closer to the edge than the radius gets its
    // border cut off there.
    QImage border(w, h, QImage::Format_ARGB32_Premultiplied);
    border.fill(Qt::transparent);
    for (int y = 0; y < h; ++y) {
        QRgb *out = reinterpret_cast<QRgb *>(border.scanLine(y));
        for (int x = 0; x < w; ++x) {
            float a = 0;
            for (const Offset &o : disc) {
                const int sx = x + o.dx;
                const int sy = y + o.dy;
                if (sx < 0 || sy < 0 || sx >= w || sy >= h)
                    continue;
                // Takes the strongest weighted alpha in reach rather than a sum, so overlapping
                // soft pixels don't add up to a solid rim. Nothing can exceed 1, hence the early
                // exit.
                a = std::max(a, alpha[size_t(sy) * w + sx] * o.weight);
                if (a >= 1.f)
                    break;
            }
            QColor c = color;
            c.setAlphaF(a * color.alphaF());
            out[x] = qPremultiply(c.rgba());
        }
    }

    QPainter painter(&border);
    painter.drawImage(0, 0, source);
    painter.end();
    return border;
}

double coverage(const QImage &image)
{
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    qint64 seen = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            seen += qAlpha(line[x]) > 0;
    }
    // A null image would divide zero by zero. The 64-bit product keeps large images from
    // overflowing int.
    return img.isNull() ? 0 : double(seen) / (qint64(img.width()) * img.height());
}

} // namespace quillo::assetgen

/*
 * Draws a hue pad and a grey bar and turns pointer positions on them into colours. A press decides
 * which of the two is in use and `_onBar` keeps that choice for the following moves and the
 * release. Picking reports the colour through `_onPick` and does not move the marker; the owner
 * does that by calling `setMarked`. `markerCentre` maps a colour back to a position, the reverse
 * of the two colour functions.
 */
#include "Spectrum.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quillo::ui {

Spectrum::Spectrum(const QColor &marked, std::function<void(const QColor &)> onPick, QWidget *parent)
    : QWidget(parent)
    , _marked(marked)
    , _onPick(std::move(onPick))
{
    setFixedHeight(padHeight + gap + barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::CrossCursor);
    setAccessibleName(QStringLiteral("색 고르기"));
}

void Spectrum::setMarked(const QColor &color)
{
    if (color == _marked)
        return;
    _marked = color;
    update();
}

QColor Spectrum::_spectrumAt(double x, double y)
{
    x = std::clamp(x, 0.0, 1.0);
    y = std::clamp(y, 0.0, 1.0);
    // The right edge wraps round: x = 1 gives 360, which becomes hue 0, the same red as the left
    // edge.
    const double hue = std::fmod(x * 360.0, 360.0);
    return QColor::fromHslF(float(hue / 360.0), 1.0f, float(1.0 - y));
}

QColor Spectrum::_grayAt(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    return QColor::fromHslF(0.0f, 0.0f, float(1.0 - x));
}

QPointF Spectrum::markerCentre(const QColor &color, double width)
{
    const QColor hsl = color.toHsl();
    const double saturation = hsl.hslSaturationF();
    const double lightness = hsl.lightnessF();
    // Nearly grey colours go on the bar, as their hue says little; Qt reports a negative hue for
    // pure greys. At width 300, pure blue (hue 2/3, lightness 0.5) sits at (200, 80), and a mid
    // grey at about (150, 180).
    if (saturation >= 0.05 && hsl.hslHueF() >= 0)
        return {hsl.hslHueF() * width, (1.0 - lightness) * padHeight};
    return {(1.0 - lightness) * width, padHeight + gap + barHeight / 2.0};
}

void Spectrum::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();

    QPainterPath pad;
    pad.addRoundedRect(QRectF(0, 0, w, padHeight), 8, 8);
    QLinearGradient hues(0, 0, w, 0);
    // Seven stops, 60 degrees of hue apart; `step % 6` makes the last one red again, matching
    // `_spectrumAt` at x = 1.
    for (int step = 0; step <= 6; ++step)
        hues.setColorAt(step / 6.0, QColor::fromHslF(float((step % 6) / 6.0), 1.0f, 0.5f));
    painter.fillPath(pad, hues);
    QLinearGradient shade(0, 0, 0, padHeight);
    shade.setColorAt(0, QColor(255, 255, 255, 255));
    shade.setColorAt(0.5, QColor(255, 255, 255, 0));
    // The tiny offset keeps this as a separate stop, since setting a second colour at 0.5 would
    // replace the first. Both are fully transparent, so the pure hue shows at the middle.
    shade.setColorAt(0.5 + 1e-6, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 255));
    painter.fillPath(pad, shade);

    QPainterPath bar;
    bar.addRoundedRect(QRectF(0, padHeight + gap, w, barHeight), 8, 8);
    QLinearGradient greys(0, 0, w, 0);
    greys.setColorAt(0, Qt::white);
    greys.setColorAt(1, Qt::black);
    painter.fillPath(bar, greys);

    const QPointF centre = markerCentre(_marked, w);
    const double r = markerDiameter / 2.0;
    for (int blur = 3; blur >= 1; --blur) { // a soft shadow
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 40));
        painter.drawEllipse(centre + QPointF(0, 1), r + blur, r + blur);
    }
    painter.setBrush(_marked);
    painter.setPen(QPen(Qt::white, 3));
    // The pen is 3 wide and centred on the outline, so shrinking the radius from 11 to 9.5 keeps
    // the ring inside the 22 pixel marker.
    painter.drawEllipse(centre, r - 1.5, r - 1.5);
}

void Spectrum::_pickAt(QPointF point)
{
    // At least 1, so a widget without width does not cause a division by zero.
    const double w = std::max(1, width());
    const QColor color = _onBar ? _grayAt(point.x() / w) : _spectrumAt(point.x() / w, point.y() / padHeight);
    if (_onPick)
        _onPick(color);
}

void Spectrum::mousePressEvent(QMouseEvent *event)
{
    // The border is halfway through the gap, at y = 163. A press at 162 counts as the pad and
    // clamps to its black lower edge.
    _onBar = event->position().y() > padHeight + gap / 2.0;
    _pickAt(event->position());
}

void Spectrum::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton) {
        QPointF point = event->position();
        if (_onBar)
            point.setY(padHeight + gap + barHeight / 2.0);
        _pickAt(point);
    }
}

void Spectrum::mouseReleaseEvent(QMouseEvent *event)
{
    QPointF point = event->position();
    if (_onBar)
        point.setY(padHeight + gap + barHeight / 2.0);
    _pickAt(point);
}

} // namespace quillo::ui

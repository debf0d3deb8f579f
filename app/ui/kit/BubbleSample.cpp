/*
 * Paints a rounded fill and lets QLabel draw wrapped text over it. The ink goes through the
 * widget's palette, which QLabel reads, while the fill is a member used at each paint.
 */
#include "BubbleSample.h"

#include "ui/kit/Theme.h"

#include <QPainter>

namespace quillo::ui {

BubbleSample::BubbleSample(const QString &text, const QColor &fill, const QColor &ink, qreal radius, QWidget *parent)
    : QLabel(text, parent)
    , _radius(radius)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setContentsMargins(14, 9, 14, 9);
    setUnitFont(this, 15);
    setColors(fill, ink);
}

void BubbleSample::setColors(const QColor &fill, const QColor &ink)
{
    _fill = fill;
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, ink);
    setPalette(palette);
    update();
}

QSize BubbleSample::minimumSizeHint() const
{
    // Squeezed beside other text, a bubble would break after every word.
    const QMargins margins = contentsMargins();
    // Text 100 wide asks for 100 + 14 + 14 + 2 = 130; text over 170 wide stops at 200 and wraps.
    const int line = fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 2;
    const int width = qMin(line, 200);
    return {width, heightForWidth(width)};
}

void BubbleSample::paintEvent(QPaintEvent *event)
{
    {
        // This block ends the painter before QLabel opens its own on the same widget.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_fill);
        painter.drawRoundedRect(rect(), _radius, _radius);
    }
    QLabel::paintEvent(event);
}

} // namespace quillo::ui

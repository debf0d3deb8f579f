#include "BubbleSample.h"

#include "ui/kit/Theme.h"

#include <QPainter>

namespace quillo::ui {

BubbleSample::BubbleSample(const QString &text, const QColor &fill, const QColor &ink, qreal radius, QWidget *parent)
    : QLabel(text, parent)
    , _radius(radius)
{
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

void BubbleSample::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_fill);
        painter.drawRoundedRect(rect(), _radius, _radius);
    }
    QLabel::paintEvent(event);
}

} // namespace quillo::ui

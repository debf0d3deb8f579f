/*
 * Draws a ring with a turning arc. An endless animation feeds the angle to the painting code, and
 * it runs only between the show and hide events, so a hidden spinner causes no repaints.
 */
#include "Spinner.h"

#include "ui/kit/Theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace quillo::ui {

Spinner::Spinner(int side, qreal lineWidth, QWidget *parent)
    : QWidget(parent)
    , _side(side)
    , _line(lineWidth)
    , _turn(new QVariantAnimation(this))
{
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("불러오는 중"));
    _turn->setStartValue(0.0);
    _turn->setEndValue(360.0);
    _turn->setDuration(900);
    _turn->setLoopCount(-1);
    connect(_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _angle = value.toDouble();
        update();
    });
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(_line, _line, -_line, -_line);
    painter.setPen(QPen(theme::raised, _line));
    painter.drawEllipse(box);
    painter.setPen(QPen(theme::gold, _line, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the negated angle turns
    // clockwise: at 90 the arc starts at -1440 and spans 1600, which is 100 degrees.
    painter.drawArc(box, int(-_angle * 16), 100 * 16);
}

void Spinner::showEvent(QShowEvent *event)
{
    _turn->start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent *event)
{
    _turn->stop();
    QWidget::hideEvent(event);
}

} // namespace quillo::ui

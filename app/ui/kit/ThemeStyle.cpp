/*
 * Draws check boxes itself and leaves the other primitives to Fusion. pixelMetric() reserves the
 * room that drawPrimitive() then fills, so the two must be changed together.
 */
#include "ThemeStyle.h"

#include "ui/kit/Icons.h"
#include "ui/kit/Theme.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace quillo::ui {

ThemeStyle::ThemeStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void ThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    if (element != PE_IndicatorCheckBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const bool enabled = option->state & State_Enabled;
    // The partly checked state counts as ticked and gets the same check mark.
    const bool ticked = option->state & (State_On | State_NoChange);
    const bool focused = option->state & State_HasFocus;
    // Disabled wins over ticked and focused, so a disabled box shows no gold.
    const QColor edge = !enabled ? theme::raised : (ticked || focused) ? theme::gold : theme::muted;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // In a 20 × 20 rect this leaves 17 × 17; the pen of 2 reaches 1 further out, so the edge is
    // not clipped.
    const QRectF box = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
    painter->setPen(QPen(edge, 2));
    painter->setBrush(ticked ? edge : QColor(Qt::transparent));
    painter->drawRoundedRect(box, 4, 4);
    if (ticked)
        paintIcon(*painter, Icon::check, box.adjusted(2, 2, -2, -2), theme::onGold);
    painter->restore();
}

int ThemeStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight)
        return 20;
    if (metric == PM_CheckBoxLabelSpacing)
        return 10;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

} // namespace quillo::ui

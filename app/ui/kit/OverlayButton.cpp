/*
 * Gives a control painted by a list a focusable, accessible button whose only painting is a dashed
 * frame while it has focus.
 */
#include "OverlayButton.h"

#include "ui/kit/Theme.h"

#include <QPainter>

namespace quillo::ui {

OverlayButton::OverlayButton(const QString &name, QWidget *parent)
    : QAbstractButton(parent)
{
    setAccessibleName(name);
    // Tab reaches the button, while a mouse click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void OverlayButton::paintEvent(QPaintEvent *)
{
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::text, 1.5, Qt::DashLine));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), theme::buttonRadius, theme::buttonRadius);
}

} // namespace quillo::ui

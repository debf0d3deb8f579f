/*
 * Shows a short message over a host widget and removes it after a fixed time. toast() finds the
 * host, retires the toast current() reports there and creates a new one, which places, shows and
 * announces itself. Widgets to be kept clear carry a dynamic property, so they need no
 * registration with any toast. While it lives, the toast filters events of the host and of those
 * widgets, and places itself again when they move, resize, show or hide.
 */
#include "Toast.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>

namespace quillo::ui {

namespace {

constexpr int kPadding = 14;
constexpr int kBottom = 24;
constexpr int kMaxWidth = 560;
constexpr int kGap = 8;
constexpr const char *kKeepClear = "quilloKeepClearOfToasts";

// The marked widgets shown in the host.
QList<QWidget *> clearAreas(const QWidget *host)
{
    QList<QWidget *> areas;
    for (QWidget *widget : host->findChildren<QWidget *>()) {
        if (widget->property(kKeepClear).toBool() && widget->isVisible())
            areas.append(widget);
    }
    return areas;
}

} // namespace

void keepClearOfToasts(QWidget *widget)
{
    widget->setProperty(kKeepClear, true);
}

Toast::Toast(QWidget *host, const QString &text)
    : QWidget(host)
    , _text(text)
{
    makeAlert(this);
    // Clicks pass through to whatever lies beneath the toast.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(unitFont(14));
    host->installEventFilter(this);
    // Tied to this object, so the timer does nothing if a newer toast has already had this one
    // deleted.
    QTimer::singleShot(durationMs, this, &QObject::deleteLater);
    _watchClearAreas();
    _place();
    show();
    raise();
    announce(this, text);
}

Toast *Toast::current(const QWidget *widget)
{
    if (!widget)
        return nullptr;
    QWidget *host = overlayHost(widget);
    if (Overlay *overlay = Overlay::of(widget))
        host = overlay->parentWidget();
    const QList<Toast *> toasts = host->findChildren<Toast *>(Qt::FindDirectChildrenOnly);
    return toasts.isEmpty() ? nullptr : toasts.last();
}

void Toast::_place()
{
    const QWidget *host = parentWidget();
    // A host 800 wide gives a toast of 560 at x = 120; one 400 wide gives 368 at x = 16. The
    // height of 10000 below simply leaves the wrapped text room to grow.
    const int width = qMin(kMaxWidth, host->width() - 32);
    const QRect textBox = fontMetrics().boundingRect(QRect(0, 0, width - 2 * kPadding, 10000),
                                                     Qt::TextWordWrap, _text);
    const int height = textBox.height() + 2 * kPadding;
    const QRect band((host->width() - width) / 2, 0, width, host->height());
    int bottom = host->height() - kBottom;
    // In a host 600 high, bottom starts at 576. A marked area whose top is at 540 lowers it to
    // 532, so a toast 48 high moves from y = 528 to 484. With several areas the highest one
    // decides.
    for (const QWidget *area : clearAreas(host)) {
        const QRect box(area->mapTo(host, QPoint()), area->size());
        // Only what lies in the lower half below the toast's column pushes it up.
        if (box.intersects(band) && box.top() > host->height() / 2)
            bottom = qMin(bottom, box.top() - kGap);
    }
    setGeometry(band.left(), bottom - height, width, height);
}

void Toast::_watchClearAreas()
{
    for (QWidget *area : clearAreas(parentWidget()))
        area->installEventFilter(this);
}

bool Toast::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
        if (watched == parentWidget() || watched->property(kKeepClear).toBool())
            _place();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void Toast::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x33, 0x2E, 0x24));
    painter.drawRoundedRect(rect(), theme::buttonRadius, theme::buttonRadius);
    painter.setPen(theme::text);
    // Padding and word wrap must match those in _place(), or the text would not fit the measured
    // box.
    painter.drawText(rect().adjusted(kPadding, kPadding, -kPadding, -kPadding), Qt::TextWordWrap | Qt::AlignVCenter,
                     _text);
}

Toast *toast(QWidget *context, const QString &text)
{
    QWidget *host = overlayHost(context);
    if (Overlay *overlay = Overlay::of(context))
        host = overlay->parentWidget();
    if (Toast *old = Toast::current(context)) {
        // Hidden at once because deleteLater() waits for the event loop, and both toasts would
        // show until then.
        old->hide();
        old->deleteLater();
    }
    return new Toast(host, text);
}

} // namespace quillo::ui

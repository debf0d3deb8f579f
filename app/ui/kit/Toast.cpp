#include "Toast.h"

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

} // namespace

Toast::Toast(QWidget *host, const QString &text)
    : QWidget(host)
    , _text(text)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(unitFont(14));
    host->installEventFilter(this);
    QTimer::singleShot(durationMs, this, &QObject::deleteLater);
    _place();
    show();
    raise();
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
    const int width = qMin(kMaxWidth, host->width() - 32);
    const QRect textBox = fontMetrics().boundingRect(QRect(0, 0, width - 2 * kPadding, 10000),
                                                     Qt::TextWordWrap, _text);
    const int height = textBox.height() + 2 * kPadding;
    setGeometry((host->width() - width) / 2, host->height() - kBottom - height, width, height);
}

bool Toast::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _place();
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
    painter.drawText(rect().adjusted(kPadding, kPadding, -kPadding, -kPadding), Qt::TextWordWrap | Qt::AlignVCenter,
                     _text);
}

Toast *toast(QWidget *context, const QString &text)
{
    QWidget *host = overlayHost(context);
    if (Overlay *overlay = Overlay::of(context))
        host = overlay->parentWidget();
    if (Toast *old = Toast::current(context)) {
        old->hide();
        old->deleteLater();
    }
    return new Toast(host, text);
}

} // namespace quillo::ui

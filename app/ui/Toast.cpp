/*
 * Shows a short message near the bottom of a window and removes it by itself. toast() hides the
 * previous message and builds the next one, whose constructor places, shows and raises it and
 * starts the timer for its deletion. While it lives, it follows the window's size through an event
 * filter.
 */
#include "Toast.h"

#include "ui/Theme.h"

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

Toast::Toast(QWidget *window, const QString &text)
    : QWidget(window)
    , _text(text)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The font has to be set before _place(), which measures the text with it.
    setFont(unitFont(14));
    window->installEventFilter(this);
    QTimer::singleShot(durationMs, this, &QObject::deleteLater);
    _place();
    show();
    raise();
}

Toast *Toast::current(const QWidget *widget)
{
    if (!widget)
        return nullptr;
    const QList<Toast *> toasts = widget->window()->findChildren<Toast *>(Qt::FindDirectChildrenOnly);
    return toasts.isEmpty() ? nullptr : toasts.last();
}

void Toast::_place()
{
    const QWidget *window = parentWidget();
    const int width = qMin(kMaxWidth, window->width() - 32);
    // The tall box lets the text wrap to as many lines as it needs. In a 400-pixel window the
    // toast is 368 wide and the text wraps at 340.
    const QRect textBox = fontMetrics().boundingRect(QRect(0, 0, width - 2 * kPadding, 10000),
                                                     Qt::TextWordWrap, _text);
    const int height = textBox.height() + 2 * kPadding;
    setGeometry((window->width() - width) / 2, window->height() - kBottom - height, width, height);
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
    QWidget *window = context->window();
    if (Toast *old = Toast::current(window)) {
        // deleteLater() waits for the event loop, so hiding first keeps the old and new toast from
        // showing together.
        old->hide();
        old->deleteLater();
    }
    return new Toast(window, text);
}

} // namespace quillo::ui

#include "HostWindow.h"

#include "WindowsChrome.h"

#include <QWindow>

HostWindow::HostWindow()
{
    setWindowTitle(QStringLiteral("Quillo"));
    // Logical pixels: Qt multiplies them by the screen's scale, and on a move to a screen with
    // another scale it takes the size the system suggests.
    move(origin);
    resize(initialSize);
    setMinimumSize(minimumSize);
}

bool HostWindow::createNative()
{
    winId();
    // Without a platform window (no display for this session) nothing would ever be drawn.
    if (!windowHandle() || !windowHandle()->handle())
        return false;
    applyTitleBarTheme(this);
    return true;
}

#if defined(Q_OS_WIN)
bool HostWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    if (isThemeChangeMessage(eventType, message))
        applyTitleBarTheme(this);
    return QWidget::nativeEvent(eventType, message, result);
}
#endif

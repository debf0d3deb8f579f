#pragma once

#include <QWidget>

// The main window: title, position and size rules. The application fills it; the host adds only
// the frame and, on Windows, the title bar that follows the system's light or dark app mode.
class HostWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr QPoint origin{10, 10};
    static constexpr QSize initialSize{1200, 800};
    static constexpr QSize minimumSize{420, 600};

    HostWindow();

    // Creates the native window (still hidden). False when the platform refuses.
    bool createNative();

protected:
#if defined(Q_OS_WIN)
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
#endif
};

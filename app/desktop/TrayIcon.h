#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

namespace quillo::desktop {

// The tray icon: the Quillo mark with the unread count as a badge; a left click shows the window,
// the menu offers "열기" and "종료".
class TrayIcon : public QObject {
    Q_OBJECT

public:
    explicit TrayIcon(QObject *parent = nullptr);

    static bool isAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

    void setCount(int count);
    int count() const { return _count; }
    // Shown when the desktop has a tray.
    void setVisible(bool visible);
    bool isVisible() const { return _icon.isVisible(); }

    QMenu &menu() { return _menu; }
    QAction *openAction() const { return _open; }
    QAction *quitAction() const { return _quit; }
    QIcon icon() const { return _icon.icon(); }
    QString toolTip() const { return _icon.toolTip(); }
    // The icon itself, for the balloons that Windows shows from it.
    QSystemTrayIcon &systemIcon() { return _icon; }

    // "" for 0, the number up to 99, "99+" above.
    static QString badgeText(int count);
    // The mark with the badge drawn on it, at `side` pixels.
    static QImage badgeImage(int count, int side);
    // The badge alone filling a transparent square of `side` pixels (the taskbar's overlay);
    // null for 0.
    static QImage countImage(int count, int side);

signals:
    void showRequested();
    void quitRequested();

private:
    // The menu outlives the icon that shows it.
    QMenu _menu;
    QSystemTrayIcon _icon;
    QAction *_open = nullptr;
    QAction *_quit = nullptr;
    int _count = -1;
};

} // namespace quillo::desktop

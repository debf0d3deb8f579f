// Notifications as the tray icon's balloons. Windows shows one balloon per icon: a new one
// replaces the one on screen, so "one per room" holds by itself and the newest room wins.
#include "DesktopNotifier.h"

#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <utility>

namespace quillo::desktop {

namespace {

constexpr int iconSide = 64;
constexpr int shownMs = 10000;

} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent)
    : QObject(parent)
{
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::useTray(QSystemTrayIcon *icon)
{
    if (_tray)
        disconnect(_tray, nullptr, this, nullptr);
    _tray = icon;
    if (!_tray)
        return;
    // The click names no balloon: it is the one shown last.
    connect(_tray, &QSystemTrayIcon::messageClicked, this, [this] {
        if (!_shown.isEmpty())
            emit activated(std::exchange(_shown, QString()));
    });
}

bool DesktopNotifier::isShown(const QString &key) const
{
    return !key.isEmpty() && key == _shown;
}

void DesktopNotifier::show(const QString &key, const QString &summary, const QString &body, const QImage &icon)
{
    // Without a visible tray icon Windows shows no balloon; messages still arrive.
    if (!_tray || !_tray->isVisible())
        return;
    _shown = key;
    // Balloons show their text as it is: nothing to escape.
    if (icon.isNull()) {
        _tray->showMessage(summary, body, QSystemTrayIcon::Information, shownMs);
        return;
    }
    const QImage scaled = icon.scaled(iconSide, iconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    _tray->showMessage(summary, body, QIcon(QPixmap::fromImage(scaled)), shownMs);
}

void DesktopNotifier::withdraw(const QString &key)
{
    if (!isShown(key))
        return;
    _shown.clear();
    // A balloon with no text takes the one on screen away.
    if (_tray)
        _tray->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 0);
}

} // namespace quillo::desktop

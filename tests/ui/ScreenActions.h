// What the screen tests do to and read from the screens, whatever fixture holds them.
#pragma once

#include "ui/kit/Overlay.h"
#include "ui/kit/Toast.h"

#include <QPushButton>
#include <QString>
#include <QWidget>

namespace quillo::test {

// The text of the toast shown over `context`, or nothing.
inline QString toastText(const QWidget *context)
{
    ui::Toast *shown = ui::Toast::current(context);
    return shown ? shown->text() : QString();
}

// Presses the button named `objectName` in the topmost sheet or dialog over `context` (not inside
// QTRY_*: it acts once).
inline bool pressInOverlay(const QWidget *context, const QString &objectName)
{
    ui::Overlay *overlay = ui::Overlay::topOf(context);
    if (!overlay)
        return false;
    auto *button = overlay->findChild<QPushButton *>(objectName);
    if (!button)
        return false;
    button->click();
    return true;
}

} // namespace quillo::test

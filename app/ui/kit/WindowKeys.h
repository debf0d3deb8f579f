#pragma once

#include <functional>

class QKeyEvent;
class QWidget;

namespace quillo::ui {

// Hands the key presses of `owner`'s window to `handler` before the focused widget sees them,
// while no sheet or dialog is open over the window (those handle their own keys, Escape
// included). The handler returns true when it took the key. It lives as long as `owner`.
void onWindowKeys(QWidget *owner, std::function<bool(QKeyEvent *)> handler);

} // namespace quillo::ui

#pragma once

namespace quillo::ui {

class HomePage;

// The home window's own shortcuts: Ctrl+K opens the quick switcher over rooms and friends,
// Ctrl+Shift+F the search of every room's messages, Alt+↑ / Alt+↓ the previous / next room of
// the room list.
void installHomeKeys(HomePage *home);

// What the shortcuts run, for the menus and tests.
void openQuickSwitcher(HomePage *home);
void openRoomSearch(HomePage *home);
void openNextRoom(HomePage *home, int step);

} // namespace quillo::ui

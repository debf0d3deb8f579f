#pragma once

#include <QByteArray>

class QWidget;

// What the host does only on Windows; elsewhere these do nothing.

// Attaches to the parent's console so that output started from a console shows there; with a
// debugger and no console, opens one.
void attachConsole();
// Sets the dark title bar when "AppsUseLightTheme" is 0, the light one otherwise; nothing when
// the value cannot be read.
void applyTitleBarTheme(QWidget *window);
// The system's colours or app mode changed.
bool isThemeChangeMessage(const QByteArray &eventType, void *message);

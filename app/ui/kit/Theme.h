#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QApplication;
class QWidget;

// The one dark theme with its gold accent: colour roles, fonts and the text scale.
namespace quillo::ui {

namespace theme {
inline const QColor page{0x0D, 0x0C, 0x0A};     // page and title-bar background
inline const QColor surface{0x17, 0x15, 0x0F};  // sheets, navigation bar and rail
inline const QColor raised{0x24, 0x20, 0x18};   // raised surface, dividers, avatar fallback
inline const QColor gold{0xE6, 0xB9, 0x4A};     // accent: primary, title bar, selection
inline const QColor onGold{0x24, 0x1A, 0x00};   // text on gold
inline const QColor darkGold{0xB8, 0x89, 0x2A}; // secondary, reconnecting banner
inline const QColor text{0xF4, 0xEE, 0xDF};     // main text
inline const QColor muted{0xB0, 0xA6, 0x8F};    // hints and placeholders
inline const QColor error{0xFF, 0x7A, 0x6B};    // error lines, dangerous buttons, server banner
constexpr int buttonRadius = 8;
} // namespace theme

// The palette of the whole application.
QPalette quilloTheme();

// Palette, fonts, button shapes and text scale for the whole application; run once at start-up.
void applyTheme(QApplication &app);

// The Korean user-interface font family of this platform.
QString uiFontFamily();
// The colour emoji font: every font of the kit falls back to it for emoji before the system's
// choice, which would draw them as small monochrome outlines.
QString emojiFontFamily();

// The platform's own text scale (Windows accessibility "text size"; 1.0 elsewhere).
double platformTextScale();
// The application's text scale on top of the platform's.
double textScale();
// Rescales every open view at once.
void setTextScale(double appScale);

// A font of `units` logical pixels, times the text scale unless `scaled` is false.
QFont unitFont(double units, QFont::Weight weight = QFont::Normal, bool scaled = true);
// Gives a widget that font and keeps it in step with later text-scale changes.
void setUnitFont(QWidget *widget, double units, QFont::Weight weight = QFont::Normal, bool scaled = true);

// Button kinds of the theme; each is a rounded rectangle of radius 8 without a border.
enum class ButtonKind { filled, outlined, elevated, text, danger };
void setButtonKind(QWidget *button, ButtonKind kind);

} // namespace quillo::ui

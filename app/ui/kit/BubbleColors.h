#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// Speech-bubble colour codes as stored in profiles: "#RRGGBB", "#RRGGBB/#RRGGBB" (bubble, text)
// or, in older profiles, a palette name.
namespace quillo::ui {

struct BubbleColor {
    QColor bubble;
    QColor text;
    bool operator==(const BubbleColor &other) const = default;
};

struct PaletteColor {
    QString name;
    QColor bubble;
};

// "green", "blue", "orange", "pink", "purple"
const QList<PaletteColor> &bubblePalette();
// 0xFF2F6BD8, for any code that cannot be read.
QColor defaultBubble();

// "#" and six upper-case hex digits; alpha is dropped.
QString hexOf(const QColor &color);
// Always the hexadecimal form, never a palette name.
QString bubbleCode(const QColor &bubble, std::optional<QColor> text = std::nullopt);
// Never fails: what cannot be read falls back to the default blue and a derived text colour.
BubbleColor bubbleOf(const QString &code);
// Dark brown above a relative luminance of 0.6, else white.
QColor autoTextColor(const QColor &bubble);
// WCAG 2.0 relative luminance of an sRGB colour.
double relativeLuminance(const QColor &color);
// One "#RRGGBB" item, trimmed; none unless it is exactly that.
std::optional<QColor> _hex(const QString &text);

} // namespace quillo::ui

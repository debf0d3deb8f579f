/*
 * Reads stored bubble colour codes into a fill and a text colour, and writes colours back as hex.
 * bubbleOf tries the whole code as a palette name, then its first item as hex, then takes the
 * default fill. The text colour comes from the second item if that is readable, else from the
 * luminance of the fill.
 */
#include "BubbleColors.h"

#include <QRegularExpression>

#include <cmath>

namespace quillo::ui {

namespace {

double linear(double channel)
{
    // Undoes the sRGB curve for a channel scaled to 0..1: 0.5 becomes about 0.214.
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

const QList<PaletteColor> &bubblePalette()
{
    static const QList<PaletteColor> palette = {
        {QStringLiteral("green"), QColor(0x2E, 0x9A, 0x5A)},
        {QStringLiteral("blue"), QColor(0x2F, 0x6B, 0xD8)},
        {QStringLiteral("orange"), QColor(0xF2, 0xA7, 0x2E)},
        {QStringLiteral("pink"), QColor(0xD9, 0x50, 0x8C)},
        {QStringLiteral("purple"), QColor(0x82, 0x50, 0xD6)},
    };
    return palette;
}

QColor defaultBubble()
{
    return QColor(0x2F, 0x6B, 0xD8);
}

QString hexOf(const QColor &color)
{
    return QStringLiteral("#%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString bubbleCode(const QColor &bubble, std::optional<QColor> text)
{
    return text ? hexOf(bubble) + QLatin1Char('/') + hexOf(*text) : hexOf(bubble);
}

std::optional<QColor> _hex(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^#([0-9A-Fa-f]{6})$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    return QColor::fromRgb(match.captured(1).toUInt(nullptr, 16) | 0xFF000000u);
}

BubbleColor bubbleOf(const QString &code)
{
    const QStringList items = code.split(QLatin1Char('/'));
    std::optional<QColor> bubble;
    // The whole code has to equal the name, so "green/#FFFFFF" is no match and ends at the default
    // fill.
    for (const PaletteColor &named : bubblePalette()) {
        if (named.name == code)
            bubble = named.bubble;
    }
    // split() gives at least one item even for an empty code, so first() has something to read.
    if (!bubble)
        bubble = _hex(items.first());
    if (!bubble)
        bubble = defaultBubble();
    std::optional<QColor> text;
    if (items.size() > 1)
        text = _hex(items.at(1));
    return {*bubble, text ? *text : autoTextColor(*bubble)};
}

double relativeLuminance(const QColor &color)
{
    return 0.2126 * linear(color.red() / 255.0) + 0.7152 * linear(color.green() / 255.0)
        + 0.0722 * linear(color.blue() / 255.0);
}

QColor autoTextColor(const QColor &bubble)
{
    // Palette orange comes to about 0.47 and so gets white; pure yellow, at about 0.93, gets the
    // dark ink.
    return relativeLuminance(bubble) > 0.6 ? QColor(0x1E, 0x14, 0x00) : QColor(Qt::white);
}

} // namespace quillo::ui

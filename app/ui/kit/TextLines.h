#pragma once

#include <QStringList>

class QFont;
class QPainter;
class QRect;
class QTextLayout;

namespace quillo::ui {

// Lays `layout` out in lines of `width`, breaking between words, or inside a word too long for a
// line; its other text options stay. Yields the height of the lines.
qreal layOutWrapped(QTextLayout &layout, int width);
// The height of `text` wrapped at `width`; 0 for no text.
int wrappedHeight(const QString &text, const QFont &font, int width);
// Draws `text` wrapped at the box's width from its top left.
void drawWrapped(QPainter &painter, const QString &text, const QFont &font, const QRect &box);
// The lines of `text` wrapped at `width`, at most `maxLines` (0: all): the last one shown holds
// the rest of the text, cut with an ellipsis.
QStringList wrappedLines(const QString &text, const QFont &font, int width, int maxLines);

} // namespace quillo::ui

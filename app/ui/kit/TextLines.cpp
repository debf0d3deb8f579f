/*
 * Wraps text with QTextLayout for code that paints its own text. Measuring and drawing share one
 * layout routine, so a height measured at some width fits what is later drawn at that width.
 * Splitting into strings runs its own loop with the same wrap mode, since it may stop early.
 */
#include "TextLines.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

namespace quillo::ui {

qreal layOutWrapped(QTextLayout &layout, int width)
{
    QTextOption option = layout.textOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text this line takes, so it must be set before its height is
        // read and the next line is created.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int wrappedHeight(const QString &text, const QFont &font, int width)
{
    if (text.isEmpty() || width <= 0)
        return 0;
    QTextLayout layout(text, font);
    return qCeil(layOutWrapped(layout, width));
}

void drawWrapped(QPainter &painter, const QString &text, const QFont &font, const QRect &box)
{
    QTextLayout layout(text, font);
    // Only the box's width matters: longer text runs on below its bottom edge.
    layOutWrapped(layout, box.width());
    layout.draw(&painter, box.topLeft());
}

QStringList wrappedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    if (text.isEmpty() || width <= 0)
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With maxLines 3, this is reached when two lines are already stored.
        if (maxLines > 0 && lines.size() == maxLines - 1) {
            // Takes everything from this line's start, not just the line, and turns line breaks
            // into spaces; elidedText leaves it whole if it fits.
            const QString rest = text.mid(line.textStart()).simplified();
            lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace quillo::ui

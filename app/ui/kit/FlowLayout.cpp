/*
 * Breaks items into rows and places them. _arrange does both the measuring and the placing, so the
 * height promised for a width follows the same breaks as the final geometry.
 */
#include "FlowLayout.h"

#include <QWidget>

namespace quillo::ui {

FlowLayout::FlowLayout(int hSpacing, int vSpacing, bool centred, QWidget *parent)
    : QLayout(parent)
    , _h(hSpacing)
    , _v(vSpacing)
    , _centred(centred)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items; takeAt gives null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    _items.append(item);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

QSize FlowLayout::minimumSize() const
{
    // The widest and the tallest minimum among the items, enough for one item in a row.
    QSize size;
    for (QLayoutItem *item : _items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

int FlowLayout::_arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.y();
    int index = 0;
    while (index < _items.size()) {
        // One row: as many items as fit.
        int rowWidth = 0, rowHeight = 0, end = index;
        while (end < _items.size()) {
            QLayoutItem *item = _items[end];
            // Hidden widgets take neither room nor spacing, but are passed over as part of the
            // row.
            if (item->isEmpty()) {
                ++end;
                continue;
            }
            const QSize hint = item->sizeHint();
            const int next = rowWidth == 0 ? hint.width() : rowWidth + _h + hint.width();
            // With width 100, spacing 10 and items of 40 the row grows to 40, then 90; 140 is too
            // much. The first item is taken even if it is too wide, otherwise end would stay at
            // index and the outer loop would never finish.
            if (rowWidth > 0 && next > area.width())
                break;
            rowWidth = next;
            rowHeight = qMax(rowHeight, hint.height());
            ++end;
        }
        if (apply) {
            // A row of 90 in 100 starts 5 in; a row that is too wide starts at the left edge.
            int x = area.x() + (_centred ? qMax(0, (area.width() - rowWidth) / 2) : 0);
            for (int i = index; i < end; ++i) {
                QLayoutItem *item = _items[i];
                if (item->isEmpty())
                    continue;
                const QSize hint = item->sizeHint();
                item->setGeometry(QRect(QPoint(x, y + (rowHeight - hint.height()) / 2), hint));
                x += hint.width() + _h;
            }
        }
        y += rowHeight;
        index = end;
        // Spacing goes between rows, not below the last one.
        if (index < _items.size())
            y += _v;
    }
    return y - rect.y() + contentsMargins().bottom();
}

} // namespace quillo::ui

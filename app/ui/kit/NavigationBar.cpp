/*
 * Lays out, paints and hit-tests a set of tabs, side by side in a horizontal bar or stacked in a
 * vertical rail. Painting, clicks and badge repaints all take their boxes from destinationRect(),
 * so a change of geometry belongs there. The selection names an existing tab, or 0 while there are
 * none. Code changes it silently through setSelected(); only a mouse release on a tab also emits
 * destinationChosen().
 */
#include "NavigationBar.h"

#include "ui/kit/Theme.h"
#include "ui/kit/Views.h"

#include <QMouseEvent>
#include <QPainter>

namespace quillo::ui {

namespace {

constexpr int kBarHeight = 72;
constexpr int kRailWidth = 88;
constexpr int kRailItem = 72;
constexpr int kHeaderSpace = 72;

} // namespace

NavigationBar::NavigationBar(Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent)
    , _orientation(orientation)
{
    setCursor(Qt::PointingHandCursor);
    if (orientation == Qt::Horizontal)
        setFixedHeight(kBarHeight);
    else
        setFixedWidth(kRailWidth);
}

void NavigationBar::setDestinations(const QList<Destination> &destinations)
{
    _destinations = destinations;
    // Keeps the selection inside a shorter list: with tab 3 selected and two new tabs it becomes
    // 1, and an empty list gives 0.
    _selected = qBound(0, _selected, qMax(0, int(destinations.size()) - 1));
    update();
}

void NavigationBar::setBadge(int index, int count)
{
    if (index < 0 || index >= _destinations.size() || _destinations[index].badge == count)
        return;
    _destinations[index].badge = count;
    update(destinationRect(index));
}

void NavigationBar::setSelected(int index)
{
    if (index == _selected || index < 0 || index >= _destinations.size())
        return;
    _selected = index;
    update();
}

// The bar owns the header and deletes the previous one at once; null just removes it.
void NavigationBar::setHeader(QWidget *header)
{
    delete _header;
    _header = header;
    if (header) {
        header->setParent(this);
        header->show();
    }
    // The override ignores its event, so null is fine; the call centres the new header without
    // waiting for a real resize.
    resizeEvent(nullptr);
    update();
}

int NavigationBar::_top() const
{
    return _header && _orientation == Qt::Vertical ? kHeaderSpace : 0;
}

QRect NavigationBar::destinationRect(int index) const
{
    // At least 1, so an empty bar does not divide by zero. The width rounds down: three tabs in
    // 400 pixels get 133 each, and the last pixel belongs to none.
    const int count = qMax(1, int(_destinations.size()));
    if (_orientation == Qt::Horizontal) {
        const int width = this->width() / count;
        return QRect(index * width, 0, width, height());
    }
    // With a header, tab 2 starts at 72 + 8 + 2 × 72 = 224; without one, at 152.
    return QRect(0, _top() + 8 + index * kRailItem, width(), kRailItem);
}

QSize NavigationBar::sizeHint() const
{
    if (_orientation == Qt::Horizontal)
        return {int(_destinations.size()) * 96, kBarHeight};
    return {kRailWidth, _top() + 8 + int(_destinations.size()) * kRailItem};
}

void NavigationBar::resizeEvent(QResizeEvent *)
{
    if (_header)
        _header->move((width() - _header->width()) / 2, (kHeaderSpace - _header->height()) / 2 + 4);
}

void NavigationBar::mouseReleaseEvent(QMouseEvent *event)
{
    for (int i = 0; i < _destinations.size(); ++i) {
        if (destinationRect(i).contains(event->position().toPoint())) {
            // A tap on the tab already selected changes nothing here but is still announced.
            setSelected(i);
            emit destinationChosen(i);
            return;
        }
    }
}

void NavigationBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), theme::surface);
    QColor indicator = theme::gold;
    indicator.setAlphaF(0.25);
    const QFont label = unitFont(12);
    QFont selectedLabel = unitFont(12, QFont::Bold);
    for (int i = 0; i < _destinations.size(); ++i) {
        const Destination &destination = _destinations.at(i);
        const QRect box = destinationRect(i);
        const bool selected = i == _selected;
        const QRectF pill(box.center().x() - 28, box.top() + 10, 56, 32);
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(indicator);
            painter.drawRoundedRect(pill, 16, 16);
        }
        const QColor ink = selected ? theme::gold : theme::muted;
        const QRectF icon(pill.center().x() - 12, pill.center().y() - 12, 24, 24);
        if (destination.icon)
            paintIcon(painter, *destination.icon, icon, ink);
        else
            MyIcon::paint(painter, icon, ink);
        if (destination.badge > 0) {
            const QString count = destination.badge > 99 ? QStringLiteral("99+") : QString::number(destination.badge);
            const QFont badgeFont = unitFont(10, QFont::Bold, false);
            // The minimum equals the badge's height, so a single narrow digit still sits in a full
            // circle.
            const int width = qMax(16, QFontMetrics(badgeFont).horizontalAdvance(count) + 8);
            const QRectF badge(icon.right() - 6, icon.top() - 4, width, 16);
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme::error);
            painter.drawRoundedRect(badge, 8, 8);
            painter.setFont(badgeFont);
            painter.setPen(Qt::black);
            painter.drawText(badge, Qt::AlignCenter, count);
        }
        painter.setFont(selected ? selectedLabel : label);
        painter.setPen(selected ? theme::gold : theme::muted);
        // In a box starting at y 0 the pill ends at 42, so the label takes 46 to 66 of the 72
        // pixels.
        painter.drawText(QRect(box.left(), int(pill.bottom()) + 4, box.width(), 20), Qt::AlignHCenter | Qt::AlignTop,
                         destination.label);
    }
}

} // namespace quillo::ui

/*
 * Draws the home screen's custom buttons and lays real, focusable controls over a navigation bar
 * that only paints its tabs. ActionButton and AvatarButton paint themselves from a glyph and from
 * an avatar code fetched at paint time. TabHandles makes one transparent button per destination,
 * passes clicks on as the tab's index, and copies names and checked state from the bar when
 * refresh is called. It follows the bar's geometry through an event filter.
 */
#include "HomeButtons.h"

#include "ui/home/AvatarTiles.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Theme.h"

#include <QPainter>

namespace quillo::ui {

ActionButton::ActionButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFixedSize(56, 56);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void ActionButton::setGlyph(Glyph glyph)
{
    _glyph = glyph;
    update();
}

void ActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 2 leaves room for the shadow: in the 56 by 56 button the box ends at y = 54 and
    // the shadow, shifted down by 2, ends at 56.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 90));
    painter.drawRoundedRect(box.translated(0, 2), 16, 16);
    painter.setBrush(isDown() ? theme::darkGold : theme::gold);
    painter.drawRoundedRect(box, 16, 16);
    if (hasFocus()) {
        painter.setPen(QPen(theme::text, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 15, 15);
    }
    const QPointF c = box.center();
    QPen stroke(theme::onGold, 2.6, Qt::SolidLine, Qt::RoundCap);
    if (_glyph == Glyph::add) {
        painter.setPen(stroke);
        painter.drawLine(QPointF(c.x() - 9, c.y()), QPointF(c.x() + 9, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - 9), QPointF(c.x(), c.y() + 9));
        return;
    }
    // The person sits left of the centre to make room for a small plus. With the centre at (28,
    // 28) the icon spans x 14 to 38 and the plus spans x 36 to 44 around (40, 26).
    paintIcon(painter, Icon::person, QRectF(c.x() - 14, c.y() - 12, 24, 24), theme::onGold);
    painter.setPen(stroke);
    painter.drawLine(QPointF(c.x() + 8, c.y() - 2), QPointF(c.x() + 16, c.y() - 2));
    painter.drawLine(QPointF(c.x() + 12, c.y() - 6), QPointF(c.x() + 12, c.y() + 2));
}

AvatarButton::AvatarButton(std::function<QString()> code, int side, QWidget *parent)
    : QAbstractButton(parent)
    , _code(std::move(code))
    , _side(side)
{
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    // The code is asked for again on each paint, so a repaint is enough to show a new or newly
    // loaded avatar.
    connect(&AvatarTiles::instance(), &AvatarTiles::changed, this, qOverload<>(&QWidget::update));
}

void AvatarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    AvatarTiles::instance().paint(painter, rect(), _code());
}

} // namespace quillo::ui

#include "ui/kit/NavigationBar.h"

#include <QEvent>

namespace quillo::ui {

namespace {

// Paints nothing but a focus ring, so the bar's own drawing shows through while the button still
// takes clicks, focus and a name.
class TabHandle : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme::gold, 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 8, 8);
    }
};

// Gives the spoken suffix for a tab. Index 0 counts friend requests and other indexes count unread
// messages, so a count of 2 at index 0 gives ", 받은 친구 요청 2". Zero or less gives nothing.
QString badgeText(int index, int count)
{
    if (count <= 0)
        return {};
    return index == 0 ? QStringLiteral(", 받은 친구 요청 %1").arg(count) : QStringLiteral(", 안 읽은 메시지 %1").arg(count);
}

} // namespace

// The bar needs its destinations before this runs, because the handles are counted once here.
// Later the bar may change labels and badges, but must not have fewer destinations than there are
// handles.
TabHandles::TabHandles(NavigationBar *bar, std::function<void(int)> choose)
    : QObject(bar)
    , _bar(bar)
{
    for (int i = 0; i < bar->destinations().size(); ++i) {
        auto *handle = new TabHandle(bar);
        handle->setCheckable(true);
        handle->setCursor(Qt::PointingHandCursor);
        // Reached with the Tab key but not focused by a click, so mouse users don't see the ring.
        handle->setFocusPolicy(Qt::TabFocus);
        connect(handle, &QAbstractButton::clicked, this, [choose, i] { choose(i); });
        _handles.append(handle);
    }
    bar->installEventFilter(this);
    refresh();
    // The bar may already have its size, in which case no resize event would come to place the
    // handles.
    _place();
}

void TabHandles::refresh()
{
    for (int i = 0; i < _handles.size(); ++i) {
        const Destination &destination = _bar->destinations().at(i);
        const QString name = destination.label + badgeText(i, destination.badge);
        _handles.at(i)->setAccessibleName(name);
        _handles.at(i)->setToolTip(destination.label);
        _handles.at(i)->setChecked(i == _bar->selected());
    }
}

void TabHandles::_place()
{
    for (int i = 0; i < _handles.size(); ++i) {
        _handles.at(i)->setGeometry(_bar->destinationRect(i));
        // Raised so that other children of the bar can't cover a handle and take its clicks.
        _handles.at(i)->raise();
    }
}

bool TabHandles::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _bar && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        _place();
    // The bar still has to handle its own resize and show events.
    return false;
}

} // namespace quillo::ui

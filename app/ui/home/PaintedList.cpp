/*
 * Turns mouse, keyboard and accessibility input on a list view into two signals, tapped and held.
 * A left press remembers the row and starts a timer; whichever comes first, the timeout or the
 * release, decides between a hold and a tap. Keys and the context menu emit the signals directly,
 * without the timer. Selection is kept out of normal input, so a selection that does appear is
 * treated as a tap and cleared at once.
 */
#include "PaintedList.h"

#include "ui/home/AvatarTiles.h"

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

namespace quillo::ui {

PaintedList::PaintedList(QWidget *parent)
    : QListView(parent)
    , _hold(new QTimer(this))
{
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    // Painted on whatever it sits on: a page, a sheet, a dialog.
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);

    _hold->setSingleShot(true);
    _hold->setInterval(longPressMs);
    // The pressed index is persistent: it follows its row when others are inserted or removed, and
    // turns invalid if the row itself goes during the wait, in which case no hold is reported.
    connect(_hold, &QTimer::timeout, this, [this] {
        if (!_pressed.isValid())
            return;
        _held = true;
        emit held(_pressed);
    });
    // The viewport is the context object, so the connection to the shared tiles ends with it.
    connect(&AvatarTiles::instance(), &AvatarTiles::changed, viewport(), qOverload<>(&QWidget::update));
}

void PaintedList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        _pressed = indexAt(event->position().toPoint());
        _pressPoint = event->position().toPoint();
        _held = false;
        if (_pressed.isValid())
            _hold->start();
    }
    QListView::mousePressEvent(event);
}

void PaintedList::mouseMoveEvent(QMouseEvent *event)
{
    // Mouse tracking also delivers moves without a button, hence the timer check. A shift of 5 and
    // 3 pixels sums to 8 and keeps the hold; 5 and 4 cancels it. The tap survives as long as the
    // release is on the same row.
    if (_hold->isActive() && (event->position().toPoint() - _pressPoint).manhattanLength() > 8)
        _hold->stop();
    QListView::mouseMoveEvent(event);
}

void PaintedList::mouseReleaseEvent(QMouseEvent *event)
{
    _hold->stop();
    const QModelIndex at = indexAt(event->position().toPoint());
    // Must be worked out before `_pressed` is cleared. The signal goes out last, after the press
    // state is reset and the base class has finished.
    const bool tap = event->button() == Qt::LeftButton && !_held && at.isValid() && at == _pressed;
    _pressed = QPersistentModelIndex();
    QListView::mouseReleaseEvent(event);
    if (tap)
        emit tapped(at, event->position().toPoint());
}

// Without this the second release would find no pressed row, since the first one cleared it, and
// give no tap.
void PaintedList::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second click is a second tap, which the tap guard judges.
    mousePressEvent(event);
}

void PaintedList::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex at = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (at.isValid())
        emit held(at);
}

void PaintedList::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        && currentIndex().isValid()) {
        const QRect box = visualRect(currentIndex());
        emit tapped(currentIndex(), box.center());
        return;
    }
    if (event->key() == Qt::Key_Menu && currentIndex().isValid()) {
        emit held(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

void PaintedList::setModel(QAbstractItemModel *model)
{
    QListView::setModel(model);
    // Connected after the base call, which installs a new selection model. Clearing fires this
    // handler again with nothing selected, which the empty check ends; it also lets the same row
    // be selected again later.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this](const QItemSelection &selected) {
        const QModelIndexList rows = selected.indexes();
        if (rows.isEmpty())
            return;
        selectionModel()->clearSelection();
        tapRow(rows.first().row());
    });
}

QRect PaintedList::visualRect(const QModelIndex &index) const
{
    return isVisible() ? QListView::visualRect(index) : QRect();
}

QItemSelectionModel::SelectionFlags PaintedList::selectionCommand(const QModelIndex &, const QEvent *) const
{
    return QItemSelectionModel::NoUpdate;
}

// The row must exist, as the index is emitted unchecked. Scrolling comes first so that the centre
// is taken from the row's final position.
void PaintedList::tapRow(int row)
{
    const QModelIndex at = model()->index(row, 0);
    scrollTo(at);
    emit tapped(at, visualRect(at).center());
}

void PaintedList::scrollToTopAnimated()
{
    QScrollBar *bar = verticalScrollBar();
    if (!_toTop) {
        _toTop = new QVariantAnimation(this);
        _toTop->setDuration(300);
        _toTop->setEasingCurve(QEasingCurve::OutCubic);
        connect(_toTop, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &value) { verticalScrollBar()->setValue(value.toInt()); });
    }
    // Stopping first lets a repeated call start from where the bar is now: interrupted at 400, it
    // runs from 400 to 0 over a fresh 300 ms.
    _toTop->stop();
    _toTop->setStartValue(bar->value());
    _toTop->setEndValue(0);
    _toTop->start();
}

} // namespace quillo::ui

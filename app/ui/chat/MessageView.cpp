/*
 * Shows the message rows in a scrolling list and holds the reader's place while rows come, go and
 * change height. Either _follow keeps the list at its end, or _captureAnchor notes a row's key and
 * top before a change and updateGeometries scrolls it back there after the layout. _adjusting
 * marks scrolling done by the code, so that _onScrolled takes only the rest as the reader's.
 * Mouse, keyboard and selection input is turned into bubbleTapped and bubbleMenuRequested, and a
 * timer repaints while visible rows need frames.
 */
#include "MessageView.h"

#include "ui/chat/MessageDelegate.h"
#include "ui/chat/MessageModel.h"
#include "ui/kit/Theme.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace quillo::ui {

MessageView::MessageView(MessageModel *model, MessageDelegate *delegate, QWidget *parent)
    : QListView(parent)
    , _model(model)
    , _delegate(delegate)
{
    // Must come before the selectionModel() connection below, because setModel creates a new
    // selection model.
    setModel(model);
    setItemDelegate(delegate);
    setAccessibleName(QStringLiteral("메시지 목록"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows are never selected by a click or a key; a screen reader's selection of one is a tap.
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    setFocusPolicy(Qt::TabFocus);
    setUniformItemSizes(false);
    setResizeMode(Adjust);
    // Lays out all rows in one go, so that the scroll range and row positions are complete once a
    // pending layout has been executed.
    setLayoutMode(SinglePass);
    setMouseTracking(false);
    setViewportMargins(0, 12, 0, 12);
    verticalScrollBar()->setSingleStep(24);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, theme::page);
    palette.setColor(QPalette::Window, theme::page);
    setPalette(palette);
    viewport()->setAutoFillBackground(true);

    // A room without messages says so instead of showing a blank area.
    _empty = new QLabel(QStringLiteral("아직 메시지가 없습니다.\n첫 메시지를 보내 보세요."), viewport());
    _empty->setTextFormat(Qt::PlainText);
    _empty->setAlignment(Qt::AlignCenter);
    setUnitFont(_empty, 14);
    QPalette muted = _empty->palette();
    muted.setColor(QPalette::WindowText, theme::muted);
    _empty->setPalette(muted);
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &MessageView::_showEmpty);
    connect(model, &QAbstractItemModel::modelReset, this, &MessageView::_showEmpty);
    _showEmpty();

    // Before rows move, remember which one is being read.
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, &MessageView::_captureAnchor);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &MessageView::_captureAnchor);
    connect(model, &MessageModel::rowsRestyled, this, [this](int first, int last) {
        _captureAnchor();
        _delegate->forget(first, last);
        scheduleDelayedItemsLayout();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MessageView::_onScrolled);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this](const QItemSelection &selected) {
        const QModelIndexList rows = selected.indexes();
        if (rows.isEmpty())
            return;
        // Clearing emits selectionChanged again with nothing newly selected, which returns above.
        selectionModel()->clearSelection();
        if (!_model->item(rows.first().row()).isDate)
            emit bubbleTapped(rows.first().row());
    });

    _longPress.setSingleShot(true);
    _longPress.setInterval(500);
    connect(&_longPress, &QTimer::timeout, this, [this] {
        if (_pressRow >= 0) {
            const int row = _pressRow;
            // Reset before the menu is asked for, so that the release that follows is not taken
            // for a tap too.
            _pressRow = -1;
            emit bubbleMenuRequested(row);
        }
    });
    // Animated emoticons and fading pictures on screen get their next frame.
    _frames.setInterval(33);
    connect(&_frames, &QTimer::timeout, this, [this] {
        const auto [first, last] = visibleRows();
        // The timer stops itself once nothing visible moves; one last update still follows and
        // paints the final state.
        if (first < 0 || !_delegate->needsFrames(first, last))
            _frames.stop();
        viewport()->update();
    });
}

bool MessageView::atBottom() const
{
    const QScrollBar *bar = verticalScrollBar();
    // Two pixels short of the end still count: with a maximum of 1000, 998 is at the bottom.
    return bar->value() >= bar->maximum() - 2;
}

void MessageView::toBottom()
{
    _follow = true;
    _anchorKey.clear();
    // Rows still waiting for layout are not in the scroll range yet; without this the jump would
    // end above the newest ones.
    executeDelayedItemsLayout();
    _adjusting = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    _adjusting = false;
    emit shownChanged();
}

void MessageView::toRow(int row)
{
    if (row < 0 || row >= _model->rowCount())
        return;
    _anchorKey.clear();
    executeDelayedItemsLayout();
    _adjusting = true;
    scrollTo(_model->index(row), QAbstractItemView::PositionAtTop);
    _adjusting = false;
    _follow = atBottom();
    emit shownChanged();
}

int MessageView::bubbleAt(const QPoint &point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || _model->item(index.row()).isDate)
        return -1;
    const QRect row = visualRect(index);
    const RowGeometry g = _delegate->geometry(index.row());
    // The bubble is in row coordinates and the point in viewport ones: a bubble 4 pixels down in a
    // row at 300 starts at 304. A point in the row but beside the bubble gives -1.
    return g.bubble.translated(row.topLeft()).contains(point) ? index.row() : -1;
}

std::pair<int, int> MessageView::visibleRows() const
{
    const QModelIndex first = indexAt(QPoint(1, 1));
    if (!first.isValid())
        return {-1, -1};
    QModelIndex last = indexAt(QPoint(1, viewport()->height() - 2));
    // Nothing at the bottom edge means the rows end above it, so the last row is visible. The
    // model cannot be empty here, since the first probe hit a row.
    if (!last.isValid())
        last = _model->index(_model->rowCount() - 1);
    return {first.row(), last.row()};
}

void MessageView::setEmptyText(const QString &text)
{
    _empty->setText(text);
}

void MessageView::_showEmpty()
{
    _empty->setVisible(_model->rowCount() == 0);
    _empty->setGeometry(viewport()->rect());
}

void MessageView::resizeEvent(QResizeEvent *event)
{
    _captureAnchor();
    _delegate->setWidth(viewport()->width());
    QListView::resizeEvent(event);
    scheduleDelayedItemsLayout();
    _empty->setGeometry(viewport()->rect());
}

bool MessageView::viewportEvent(QEvent *event)
{
    // The viewport narrows when the scroll bar appears: rows are laid out for its width.
    if (event->type() == QEvent::Resize && viewport()->width() != _delegate->width()) {
        _captureAnchor();
        _delegate->setWidth(viewport()->width());
        scheduleDelayedItemsLayout();
    }
    return QListView::viewportEvent(event);
}

void MessageView::_captureAnchor()
{
    // The first capture before a layout wins: a removal followed by an insert calls this twice,
    // and the second time the row numbers no longer match the laid-out positions.
    if (!_anchorKey.isEmpty() || _follow)
        return;
    QModelIndex top = indexAt(QPoint(1, 1));
    if (!top.isValid())
        return;
    // A date line moves when older messages of its day arrive above it: a message holds still.
    const int height = viewport()->height();
    for (QModelIndex next = top; next.isValid() && visualRect(next).top() < height;
         next = next.siblingAtRow(next.row() + 1)) {
        if (!_model->item(next.row()).isDate) {
            top = next;
            break;
        }
    }
    // The key survives row shifts where a row number would not. The top may be negative, for a row
    // that begins above the viewport.
    _anchorKey = _model->item(top.row()).key();
    _anchorTop = visualRect(top).top();
}

void MessageView::updateGeometries()
{
    _adjusting = true;
    QListView::updateGeometries();
    QScrollBar *bar = verticalScrollBar();
    if (_follow) {
        bar->setValue(bar->maximum());
    } else if (!_anchorKey.isEmpty()) {
        for (int row = _model->rowCount() - 1; row >= 0; --row) {
            if (_model->item(row).key() == _anchorKey) {
                // With _anchorTop at -40 and 300 pixels of rows inserted above, the row is now at
                // 260; a bar at 500 moves to 500 + 260 + 40 = 800, which puts the row back at -40.
                // If the key is gone, the bar stays where it is.
                bar->setValue(bar->value() + visualRect(_model->index(row)).top() - _anchorTop);
                break;
            }
        }
    }
    // Cleared so that the next change captures a fresh place; a leftover key would block
    // _captureAnchor and pull the list back.
    _anchorKey.clear();
    _adjusting = false;
    emit shownChanged();
}

void MessageView::_onScrolled()
{
    if (!_adjusting)
        _follow = atBottom();
    const auto [first, last] = visibleRows();
    if (first >= 0 && _delegate->needsFrames(first, last) && !_frames.isActive())
        _frames.start();
    emit shownChanged();
}

void MessageView::setMarked(const QString &messageId)
{
    if (messageId == _marked)
        return;
    _marked = messageId;
    viewport()->update();
}

void MessageView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    // The row the keyboard is on.
    if (hasFocus() && currentIndex().isValid()) {
        const int row = currentIndex().row();
        QRect box = visualRect(currentIndex());
        if (!_model->item(row).isDate)
            box = _delegate->geometry(row).bubble.translated(box.topLeft()).adjusted(-3, -3, 3, 3);
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme::text, 1.5, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
    // The mark is kept as an id and looked up at each paint, so it stays with its message when
    // rows move and is not drawn while the message has no row.
    if (const int row = _marked.isEmpty() ? -1 : _model->rowOf(_marked); row >= 0) {
        const QRect bubble = _delegate->geometry(row).bubble.translated(visualRect(_model->index(row)).topLeft());
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme::gold, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(bubble).adjusted(-3, -3, 3, 3), 14, 14);
    }
    if (!_frames.isActive()) {
        const auto [first, last] = visibleRows();
        if (first >= 0 && _delegate->needsFrames(first, last))
            _frames.start();
    }
}

void MessageView::changeEvent(QEvent *event)
{
    // A new text size changes every row's height.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
        _captureAnchor();
        _delegate->forgetAll();
        scheduleDelayedItemsLayout();
    }
    QListView::changeEvent(event);
}

void MessageView::mousePressEvent(QMouseEvent *event)
{
    _pressRow = event->button() == Qt::LeftButton ? bubbleAt(event->position().toPoint()) : -1;
    _pressAt = event->position().toPoint();
    if (_pressRow >= 0)
        _longPress.start();
    QListView::mousePressEvent(event);
}

void MessageView::mouseMoveEvent(QMouseEvent *event)
{
    // The distance is the sum of both axes: 4 across and 4 down is still a press, 5 and 4 cancels
    // it, so a drag neither taps nor opens the menu.
    if (_pressRow >= 0 && (event->position().toPoint() - _pressAt).manhattanLength() > 8) {
        _pressRow = -1;
        _longPress.stop();
    }
    QListView::mouseMoveEvent(event);
}

void MessageView::mouseReleaseEvent(QMouseEvent *event)
{
    _longPress.stop();
    const int row = _pressRow;
    _pressRow = -1;
    QListView::mouseReleaseEvent(event);
    // After a long press or a drag the row is -1 already; otherwise the release must land on the
    // bubble that was pressed.
    if (row >= 0 && event->button() == Qt::LeftButton && bubbleAt(event->position().toPoint()) == row)
        emit bubbleTapped(row);
}

QItemSelectionModel::SelectionFlags MessageView::selectionCommand(const QModelIndex &, const QEvent *) const
{
    // Qt asks this for clicks, keys and setCurrentIndex; NoUpdate moves the current row without
    // selecting it, so the selection handler in the constructor does not take it for a tap.
    return QItemSelectionModel::NoUpdate;
}

void MessageView::_step(int direction)
{
    const int count = _model->rowCount();
    if (count == 0)
        return;
    const int from = currentIndex().isValid() ? currentIndex().row() : (direction > 0 ? -1 : count);
    // Home and End pass the row count as the step and rely on this clamp: of 10 rows, from row 4,
    // -10 gives -6 and so 0, and +10 gives 14 and so 9. With no current row, counting starts just
    // outside the end it moves from.
    const int to = qBound(0, from + direction, count - 1);
    const QModelIndex target = _model->index(to);
    setCurrentIndex(target);
    scrollTo(target);
    _follow = atBottom();
    viewport()->update();
}

void MessageView::keyPressEvent(QKeyEvent *event)
{
    const bool menu = event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() & Qt::ShiftModifier);
    const QModelIndex current = currentIndex();
    const bool onMessage = current.isValid() && !_model->item(current.row()).isDate;
    switch (event->key()) {
    case Qt::Key_Up:
        _step(-1);
        return;
    case Qt::Key_Down:
        _step(1);
        return;
    case Qt::Key_Home:
        _step(-_model->rowCount());
        return;
    case Qt::Key_End:
        _step(_model->rowCount());
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (onMessage)
            emit bubbleTapped(current.row());
        return;
    default:
        break;
    }
    if (menu) {
        if (onMessage)
            emit bubbleMenuRequested(current.row());
        return;
    }
    QListView::keyPressEvent(event);
}

void MessageView::focusInEvent(QFocusEvent *event)
{
    // Arriving without a message chosen starts at the newest, not at the oldest as Qt would.
    const bool fresh = !currentIndex().isValid();
    // The base class may set a current row itself, so whether there was one has to be read before
    // this call.
    QListView::focusInEvent(event);
    if (fresh && _model->rowCount() > 0)
        _step(_model->rowCount());
    viewport()->update();
}

void MessageView::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

void MessageView::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() != QContextMenuEvent::Mouse) {
        const QModelIndex current = currentIndex();
        if (current.isValid() && !_model->item(current.row()).isDate)
            emit bubbleMenuRequested(current.row());
        return;
    }
    const int row = bubbleAt(event->pos());
    if (row >= 0) {
        // Ends the pending press, or the long-press timer or the release could act on the same
        // bubble a second time.
        _pressRow = -1;
        _longPress.stop();
        emit bubbleMenuRequested(row);
    }
}

} // namespace quillo::ui

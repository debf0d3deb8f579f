#pragma once

#include <QLabel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QTimer>

namespace quillo::ui {

class MessageDelegate;
class MessageModel;

// The message list: painted rows, scrolled by pixels. It follows the newest message while the
// user is at the bottom; otherwise rows that change above keep the row being read where it is.
// The keyboard reaches it with Tab: the arrow keys move from message to message (screen readers
// read each), Enter acts like a tap and the Menu key or Shift+F10 opens the message menu.
class MessageView : public QListView {
    Q_OBJECT

public:
    MessageView(MessageModel *model, MessageDelegate *delegate, QWidget *parent = nullptr);

    MessageModel *messageModel() const { return _model; }
    MessageDelegate *messageDelegate() const { return _delegate; }

    bool atBottom() const;
    // Jumps to the newest message and follows it from now on.
    void toBottom();
    // Puts `row` at the top of the list and stops following the newest message.
    void toRow(int row);
    // The row whose bubble is at `point` (viewport coordinates), or -1.
    int bubbleAt(const QPoint &point) const;
    // The rows on screen, or (-1, -1).
    std::pair<int, int> visibleRows() const;
    // Outlines the bubble of a message (a search hit); an empty id drops the outline.
    void setMarked(const QString &messageId);
    const QString &marked() const { return _marked; }
    // What the list says while the room has no messages.
    void setEmptyText(const QString &text);
    QString emptyText() const { return _empty->text(); }

signals:
    // A tap (press and release without moving) on a bubble.
    void bubbleTapped(int row);
    // A secondary click or a long press on a bubble.
    void bubbleMenuRequested(int row);
    // The user scrolled or the list changed what it shows.
    void shownChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void updateGeometries() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index, const QEvent *event) const override;

private:
    void _captureAnchor();
    void _step(int direction);
    void _showEmpty();
    void _onScrolled();

    MessageModel *_model;
    MessageDelegate *_delegate;
    bool _follow = true;
    bool _adjusting = false;
    QString _anchorKey;
    int _anchorTop = 0;
    int _pressRow = -1;
    QPoint _pressAt;
    QTimer _longPress;
    QTimer _frames;
    QString _marked;
    QLabel *_empty;
};

} // namespace quillo::ui

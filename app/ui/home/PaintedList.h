#pragma once

#include <QListView>
#include <QPointer>

class QTimer;
class QVariantAnimation;

namespace quillo::ui {

// A list of painted rows: taps and long presses (or the context menu) on rows, hover, no
// selection look, and a repaint when an avatar picture arrives. Rows' text reaches screen
// readers through the model's Qt::AccessibleTextRole; a screen reader's selection of a row is a
// tap (a click or a key never selects).
class PaintedList : public QListView {
    Q_OBJECT

public:
    static constexpr int longPressMs = 500;

    explicit PaintedList(QWidget *parent = nullptr);

    // Scrolls back to the top over 300 ms (ease-out).
    void scrollToTopAnimated();

    // The same as a tap, for keyboard users and tests: the row's centre.
    void tapRow(int row);

    void setModel(QAbstractItemModel *model) override;
    // None while the list is hidden (a tab not shown): its rows are then nowhere on screen, also
    // for screen readers.
    QRect visualRect(const QModelIndex &index) const override;

signals:
    // `point` is in the row's own coordinates' frame: the viewport.
    void tapped(const QModelIndex &index, const QPoint &point);
    void held(const QModelIndex &index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index, const QEvent *event) const override;

private:
    QTimer *_hold;
    QPersistentModelIndex _pressed;
    QPoint _pressPoint;
    bool _held = false;
    QVariantAnimation *_toTop = nullptr;
};

} // namespace quillo::ui

#pragma once

#include "ui/kit/RowsModel.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLineEdit;

namespace quillo::ui {

class PaintedList;

// Something the quick switcher can open: a room, or a friend (whose one-to-one room opens).
struct QuickTarget {
    enum class Kind { room, friend_ };
    Kind kind = Kind::room;
    QString id; // room id or user id
    QString title;
    QString avatar;
    bool group = false;
};

// The targets that match a query, those matching at the start of their title first, else in
// the given order.
QList<QuickTarget> quickFilter(const QList<QuickTarget> &targets, const QString &query);

// The rows of the switcher's list.
class QuickTargetModel : public RowsModel<QuickTarget> {
    Q_OBJECT

public:
    using RowsModel::RowsModel;

protected:
    QVariant rowData(const QuickTarget &target, int role) const override;
};

// The content of the Ctrl+K dialog: a search box over a list of rooms and friends. ↑/↓ move the
// chosen row, Enter (or a tap) closes the dialog with the chosen target's position in the full
// list; Esc closes it with nothing, as every dialog does.
class QuickSwitcher : public QWidget {
    Q_OBJECT

public:
    explicit QuickSwitcher(QList<QuickTarget> targets, QWidget *parent = nullptr);

    QLineEdit *field() const { return _field; }
    PaintedList *list() const { return _list; }
    QuickTargetModel *model() const { return _model; }
    int current() const { return _current; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _filter();
    void _move(int by);
    void _choose(int row);

    QList<QuickTarget> _targets;
    QLineEdit *_field;
    PaintedList *_list;
    QuickTargetModel *_model;
    int _current = -1;
};

} // namespace quillo::ui

#pragma once

#include "ui/home/FriendListModel.h"

#include <QAbstractItemDelegate>
#include <QHash>

namespace quillo::ui {

// Paints the rows of the friends tab. Row heights depend only on the row's kind and are kept per
// text scale. The request rows carry painted buttons; `hit` tells which one a point is on.
class FriendDelegate : public QAbstractItemDelegate {
    Q_OBJECT

public:
    enum class Hit { none, row, accept, decline, cancel };

    using QAbstractItemDelegate::QAbstractItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // What a point inside a row (in the row's coordinates, `row` its box) is on.
    Hit hit(const QModelIndex &index, const QRect &row, const QPoint &point) const;
    // Where the row's buttons sit.
    QRect buttonRect(const QModelIndex &index, const QRect &row, Hit which) const;

private:
    int _height(FriendListModel::Kind kind) const;

    mutable double _heightScale = 0;
    mutable QHash<int, int> _heights;
};

} // namespace quillo::ui

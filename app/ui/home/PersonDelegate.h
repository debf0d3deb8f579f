#pragma once

#include <QAbstractItemDelegate>

namespace quillo::ui {

// One person row of a PersonListModel: avatar, name with status badge, the second line and, on
// check rows, a check box at the end.
class PersonDelegate : public QAbstractItemDelegate {
    Q_OBJECT

public:
    explicit PersonDelegate(int avatarSide, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int _side;
    mutable double _heightScale = 0;
    mutable int _height = 0;
};

} // namespace quillo::ui

#pragma once

#include <QAbstractItemDelegate>

#include <functional>

namespace quillo::ui {

// Paints one room row: avatar, title, time, the preview on one line and the unread badge. Every
// row has the same height, computed once per text scale.
class RoomDelegate : public QAbstractItemDelegate {
    Q_OBJECT

public:
    static constexpr int avatarSide = 50;

    // `highlighted` names the room to mark (the open room in the wide layout), or "".
    explicit RoomDelegate(std::function<QString()> highlighted, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int _rowHeight() const;

    std::function<QString()> _highlighted;
    mutable double _heightScale = 0;
    mutable int _height = 0;
};

} // namespace quillo::ui

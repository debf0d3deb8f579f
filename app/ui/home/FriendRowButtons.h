#pragma once

#include <QObject>
#include <QPoint>

#include <functional>

class QModelIndex;

namespace quillo::ui {

class FriendDelegate;
class FriendListModel;
class PaintedList;

// Real buttons over the painted "수락", "거절" and "취소" of the friend list's request rows, kept in
// step with the rows; pressing one acts like a tap on its place.
class FriendRowButtons : public QObject {
    Q_OBJECT

public:
    using Tap = std::function<void(const QModelIndex &index, const QPoint &point)>;

    FriendRowButtons(PaintedList *list, FriendListModel *model, FriendDelegate *delegate, Tap tap);

    // Brings the buttons in line with the rows now (the model signals do it by themselves).
    void sync();

private:
    PaintedList *_list;
    FriendListModel *_model;
    FriendDelegate *_delegate;
    Tap _tap;
};

} // namespace quillo::ui

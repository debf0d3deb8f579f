#include "FriendRowButtons.h"

#include "ui/home/FriendDelegate.h"
#include "ui/home/FriendListModel.h"
#include "ui/home/PaintedList.h"
#include "ui/kit/OverlayButton.h"

#include <QPersistentModelIndex>
#include <QResizeEvent>

namespace quillo::ui {

namespace {

using Kind = FriendListModel::Kind;
using Hit = FriendDelegate::Hit;

// The buttons of one row; the row's other parts pass clicks on to the list under it.
class RowButtons : public QWidget {
public:
    // `press` acts on a button of the row as a tap on its place.
    RowButtons(const QModelIndex &index, const FriendListModel::Row &row, FriendDelegate *delegate,
               std::function<void(const QModelIndex &, Hit)> press)
        : _index(index)
        , _userId(row.person.id)
        , _kind(row.kind)
        , _delegate(delegate)
    {
        const QString name = row.person.name;
        const QList<std::pair<Hit, QString>> buttons = row.kind == Kind::received
            ? QList<std::pair<Hit, QString>>{{Hit::accept, name + QStringLiteral(" 님의 친구 요청 수락")},
                                             {Hit::decline, name + QStringLiteral(" 님의 친구 요청 거절")}}
            : QList<std::pair<Hit, QString>>{{Hit::cancel, name + QStringLiteral(" 님에게 보낸 요청 취소")}};
        for (const auto &[hit, label] : buttons) {
            auto *button = new OverlayButton(label, this);
            _buttons.append({hit, button});
            connect(button, &QAbstractButton::clicked, this, [this, press, hit] {
                if (_index.isValid())
                    press(_index, hit);
            });
        }
    }

    bool shows(const FriendListModel::Row &row) const { return row.person.id == _userId && row.kind == _kind; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        for (const auto &[hit, button] : std::as_const(_buttons))
            button->setGeometry(_delegate->buttonRect(_index, QRect(QPoint(), event->size()), hit));
    }

private:
    QPersistentModelIndex _index;
    QString _userId;
    Kind _kind;
    FriendDelegate *_delegate;
    QList<std::pair<Hit, OverlayButton *>> _buttons;
};

} // namespace

FriendRowButtons::FriendRowButtons(PaintedList *list, FriendListModel *model, FriendDelegate *delegate, Tap tap)
    : QObject(list)
    , _list(list)
    , _model(model)
    , _delegate(delegate)
    , _tap(std::move(tap))
{
    connect(model, &QAbstractItemModel::modelReset, this, &FriendRowButtons::sync);
    connect(model, &QAbstractItemModel::layoutChanged, this, &FriendRowButtons::sync);
    connect(model, &QAbstractItemModel::rowsInserted, this, &FriendRowButtons::sync);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &FriendRowButtons::sync);
    connect(model, &QAbstractItemModel::rowsMoved, this, &FriendRowButtons::sync);
    connect(model, &QAbstractItemModel::dataChanged, this, &FriendRowButtons::sync);
    sync();
}

void FriendRowButtons::sync()
{
    for (int r = 0; r < _model->rowCount(); ++r) {
        const QModelIndex index = _model->index(r);
        const FriendListModel::Row &row = _model->rowAt(r);
        auto *current = static_cast<RowButtons *>(_list->indexWidget(index));
        if (row.kind != Kind::received && row.kind != Kind::sent) {
            if (current)
                _list->setIndexWidget(index, nullptr);
            continue;
        }
        if (!current || !current->shows(row))
            _list->setIndexWidget(index, new RowButtons(index, row, _delegate, [this](const QModelIndex &at, Hit hit) {
                _tap(at, _delegate->buttonRect(at, _list->visualRect(at), hit).center());
            }));
    }
}

} // namespace quillo::ui

/*
 * Counts others' messages that came in below the point where the reader left the bottom, and
 * offers them as a floating button. Scroll changes and inserted rows both lead to _update, which
 * counts again from an anchor row to the end, so repeated signals do no harm. The button is a
 * child of the view and is placed over its viewport.
 */
#include "NewMessagesButton.h"

#include "ui/chat/MessageModel.h"
#include "ui/chat/MessageView.h"
#include "ui/kit/Theme.h"

#include <QEvent>

namespace quillo::ui {

NewMessagesButton::NewMessagesButton(MessageView *view)
    : QPushButton(view)
    , _view(view)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setUnitFont(this, 13, QFont::DemiBold);
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: black; border: none; border-radius: 16px;"
                                 " padding: 0 16px; min-height: 32px; }"
                                 "QPushButton:pressed { background: %2; }")
                      .arg(theme::gold.name(), theme::gold.darker(115).name()));
    hide();
    connect(this, &QPushButton::clicked, view, &MessageView::toBottom);
    connect(view, &MessageView::shownChanged, this, &NewMessagesButton::_update);
    connect(view->model(), &QAbstractItemModel::rowsInserted, this, &NewMessagesButton::_update);
    view->installEventFilter(this);
}

void NewMessagesButton::_update()
{
    const MessageModel *model = _view->messageModel();
    if (_view->atBottom() || model->rowCount() == 0) {
        _anchorKey.clear();
        _before = 0;
        _count = 0;
        hide();
        return;
    }
    int anchor = -1;
    if (!_anchorKey.isEmpty()) {
        // Rows inserted above shift the row numbers, so the anchor is found again by its key.
        for (int row = model->rowCount() - 1; row >= 0; --row) {
            if (model->item(row).key() == _anchorKey) {
                anchor = row;
                break;
            }
        }
        // The anchor is gone: the count so far is kept and counting restarts at the present last
        // row. With 3 counted, two later messages from others give 3 + 2 = 5.
        if (anchor < 0)
            _before = _count;
    }
    if (anchor < 0) {
        anchor = model->rowCount() - 1;
        _anchorKey = model->item(anchor).key();
    }
    int arrived = 0;
    for (int row = anchor + 1; row < model->rowCount(); ++row) {
        const MessageItem &item = model->item(row);
        // Date rows and own messages add 0.
        arrived += !item.isDate && !item.own;
    }
    _count = _before + arrived;
    if (_count == 0) {
        hide();
        return;
    }
    const QString label = QStringLiteral("새 메시지 %1개 ↓").arg(_count);
    if (text() != label) {
        setText(label);
        setAccessibleName(QStringLiteral("새 메시지 %1개, 맨 아래로").arg(_count));
        adjustSize();
    }
    // Comes after adjustSize, because the centring uses the button's width.
    _place();
    show();
    raise();
}

void NewMessagesButton::_place()
{
    const QRect area = _view->viewport()->geometry();
    move(area.center().x() - width() / 2, area.bottom() - height() - 12);
}

bool NewMessagesButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _view && event->type() == QEvent::Resize)
        _place();
    return QPushButton::eventFilter(watched, event);
}

} // namespace quillo::ui

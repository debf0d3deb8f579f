/*
 * Wraps the list column and leads pages to the navigator of the detail area. A widget inside the
 * column finds its pane with maybeOf and hands a page to show.
 */
#include "DetailPane.h"

#include "ui/kit/Navigator.h"

#include <QVBoxLayout>

namespace quillo::ui {

DetailPane::DetailPane(Navigator *detail, QWidget *parent)
    : QWidget(parent)
    , _detail(detail)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
}

void DetailPane::setContent(QWidget *content)
{
    // The old content is deleted, so the new one must be another widget.
    if (_content) {
        layout()->removeWidget(_content);
        _content->deleteLater();
    }
    _content = content;
    layout()->addWidget(content);
}

void DetailPane::setDetail(Navigator *detail)
{
    if (_detail == detail)
        return;
    _detail = detail;
    emit detailChanged();
}

QCoro::Task<QVariant> DetailPane::show(Page *page)
{
    // The QPointer is also null once the navigator is destroyed; the page, which nobody would take
    // over, is then deleted.
    if (!_detail) {
        delete page;
        co_return QVariant();
    }
    _detail->popToFirst();
    co_return co_await _detail->push(page, false);
}

DetailPane *DetailPane::maybeOf(const QWidget *widget)
{
    for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
        if (auto *pane = qobject_cast<DetailPane *>(w))
            return pane;
    }
    return nullptr;
}

} // namespace quillo::ui

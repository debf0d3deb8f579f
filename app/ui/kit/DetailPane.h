#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

namespace quillo::ui {

class Navigator;
class Page;

// The marker that the wide home layout puts around its list column. It names the navigator of the
// detail area beside the lists, so that pages opened from the lists appear there.
class DetailPane : public QWidget {
    Q_OBJECT

public:
    explicit DetailPane(Navigator *detail = nullptr, QWidget *parent = nullptr);

    // The list column it wraps.
    void setContent(QWidget *content);
    QWidget *content() const { return _content; }

    Navigator *detail() const { return _detail; }
    void setDetail(Navigator *detail);

    // Empties the detail navigator down to its first page, then shows `page` there at once.
    QCoro::Task<QVariant> show(Page *page);

    // The pane around a widget, or none (the narrow layout has none).
    static DetailPane *maybeOf(const QWidget *widget);

signals:
    // Only when the detail navigator itself is another one.
    void detailChanged();

private:
    QPointer<Navigator> _detail;
    QWidget *_content = nullptr;
};

} // namespace quillo::ui

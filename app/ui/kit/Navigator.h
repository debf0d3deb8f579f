#pragma once

#include "ui/kit/Outcome.h"

#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

class QVBoxLayout;

namespace quillo::ui {

class BarAction;
class Navigator;
class TitleBar;

// One screen on a navigator's stack: an optional title bar over a body.
class Page : public QWidget {
    Q_OBJECT

public:
    explicit Page(const QString &title = {}, QWidget *parent = nullptr);
    ~Page() override;

    TitleBar *titleBar() const { return _titleBar; }
    void setTitle(const QString &title);
    void setTitleBarVisible(bool visible);
    void addBarAction(BarAction *action);

    // The body below the title bar; the page owns it.
    void setBody(QWidget *body);
    QWidget *body() const { return _body; }

    Navigator *navigator() const;
    // On top of its navigator, and every page it sits in is on top of its own.
    bool isTopmost() const;

    // Closes the page with a result (the page's `pop`).
    void finish(const QVariant &result = {});

    // What the page returns when it closes; empty when it was removed without one.
    Outcome::Awaiter result() const { return _outcome.wait(); }

    // The page a widget sits in, or none.
    static Page *of(const QWidget *widget);

signals:
    void finished(const QVariant &result);

private:
    friend class Navigator;
    void _close(const QVariant &result);

    QVBoxLayout *_column;
    TitleBar *_titleBar;
    QWidget *_body = nullptr;
    Outcome _outcome;
};

// A stack of pages: push, pop with a result, replace and clear-and-push.
class Navigator : public QWidget {
    Q_OBJECT

public:
    explicit Navigator(QWidget *parent = nullptr);

    // Shows `page` on top and yields what it returns when it closes.
    QCoro::Task<QVariant> push(Page *page, bool animated = true);
    // Closes the top page with `result`; the first page stays. False when there was nothing to pop.
    bool pop(const QVariant &result = {});
    // Puts `page` in place of the top page, which closes without a result.
    QCoro::Task<QVariant> replace(Page *page);
    // Closes every page and shows `page` as the only one.
    QCoro::Task<QVariant> clearAndPush(Page *page);
    // Closes every page above the first.
    void popToFirst();
    // Moves the pages from index `from` up onto `other`, in order and still open (the wide home
    // layout hands its detail pages to the root navigator when the window narrows, and takes them
    // back when it widens).
    void handOver(Navigator *other, int from);

    Page *top() const;
    int depth() const { return int(_pages.size()); }
    const QList<Page *> &pages() const { return _pages; }
    bool animating() const { return _animating; }

    // The nearest navigator around a widget, or none.
    static Navigator *of(const QWidget *widget);
    // The outermost navigator of the widget's window, or none.
    static Navigator *rootOf(const QWidget *widget);

signals:
    void changed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class Page;
    void _add(Page *page, bool animated);
    void _remove(Page *page, const QVariant &result);
    void _arrange();

    QList<Page *> _pages;
    bool _animating = false;
};

} // namespace quillo::ui

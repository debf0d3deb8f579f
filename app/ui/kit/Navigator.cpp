/*
 * Keeps a stack of full-size pages of which the last is shown, and hands each page's result to the
 * coroutine that pushed it. Pages enter through _add() and close through _remove(), which takes
 * the page off the stack, rearranges the rest, reports the result and deletes the page later.
 * Page::finish() leads back into the same path when the page sits above or among others.
 * handOver() is the exception: it moves pages to another navigator without closing them.
 */
#include "Navigator.h"

#include "ui/kit/Theme.h"
#include "ui/kit/TitleBar.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace quillo::ui {

Page::Page(const QString &title, QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _titleBar = new TitleBar(title, this);
    _column->addWidget(_titleBar);
    connect(_titleBar, &TitleBar::backRequested, this, [this] { finish(); });
    setBody(new QWidget(this));
}

Page::~Page()
{
    // A page destroyed by its owner still answers whoever waits for it.
    _outcome.set(QVariant());
}

void Page::setTitle(const QString &title) { _titleBar->setTitle(title); }
void Page::setTitleBarVisible(bool visible) { _titleBar->setVisible(visible); }
void Page::addBarAction(BarAction *action) { _titleBar->addAction(action); }

void Page::setBody(QWidget *body)
{
    if (_body) {
        _column->removeWidget(_body);
        _body->deleteLater();
    }
    _body = body;
    body->setParent(this);
    _column->addWidget(body, 1);
}

Navigator *Page::navigator() const
{
    // Only the direct parent counts; a page wrapped in some other widget gets null.
    return qobject_cast<Navigator *>(parentWidget());
}

bool Page::isTopmost() const
{
    // Climbs from page to enclosing page, so a page on top of an inner navigator is still not
    // topmost when the page around that navigator is covered. A page outside a navigator does not
    // block the answer.
    for (const Page *page = this; page; page = Page::of(page->parentWidget())) {
        const Navigator *nav = page->navigator();
        if (nav && nav->top() != page)
            return false;
    }
    return true;
}

// The top page is popped and a covered page is taken out of the middle of the stack. The last
// remaining page stays open and only reports.
void Page::finish(const QVariant &result)
{
    Navigator *nav = navigator();
    if (nav && nav->top() == this && nav->depth() > 1) {
        nav->pop(result);
        return;
    }
    if (nav && nav->pages().contains(this) && nav->depth() > 1) {
        nav->_remove(this, result);
        return;
    }
    // The first page of a navigator, or a page shown outside one: report the result only.
    _outcome.set(result);
    emit finished(result);
}

void Page::_close(const QVariant &result)
{
    _outcome.set(result);
    emit finished(result);
}

Page *Page::of(const QWidget *widget)
{
    for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
        if (auto *page = qobject_cast<Page *>(w))
            return page;
    }
    return nullptr;
}

Navigator::Navigator(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
}

Page *Navigator::top() const
{
    return _pages.isEmpty() ? nullptr : _pages.last();
}

QCoro::Task<QVariant> Navigator::push(Page *page, bool animated)
{
    // Taken before the page is shown. The awaiter shares ownership of the result's state, so the
    // value can still be read after the page has been deleted.
    Outcome::Awaiter result = page->result();
    _add(page, animated);
    co_return co_await result;
}

QCoro::Task<QVariant> Navigator::replace(Page *page)
{
    Outcome::Awaiter result = page->result();
    Page *old = top();
    // The new page goes on before the old one leaves, so the stack is never empty in between.
    _add(page, false);
    if (old)
        _remove(old, QVariant());
    co_return co_await result;
}

QCoro::Task<QVariant> Navigator::clearAndPush(Page *page)
{
    Outcome::Awaiter result = page->result();
    // A copy, because _remove() edits _pages while the loop runs.
    const QList<Page *> old = _pages;
    _add(page, false);
    for (Page *each : old)
        _remove(each, QVariant());
    co_return co_await result;
}

bool Navigator::pop(const QVariant &result)
{
    if (_pages.size() < 2)
        return false;
    _remove(_pages.last(), result);
    return true;
}

void Navigator::popToFirst()
{
    while (_pages.size() > 1)
        _remove(_pages.last(), QVariant());
}

void Navigator::handOver(Navigator *other, int from)
{
    if (!other || other == this || from < 0 || from >= _pages.size())
        return;
    const QList<Page *> moving = _pages.mid(from);
    // Taken out directly and not through _remove(), so no result is set and the waiters go on
    // waiting. With pages A, B, C and `from` 1, A stays while B and C move.
    _pages.remove(from, moving.size());
    _arrange();
    for (Page *page : moving)
        other->_add(page, false);
    emit changed();
}

void Navigator::_add(Page *page, bool animated)
{
    Page *below = top();
    page->setParent(this);
    page->setGeometry(rect());
    _pages.append(page);
    _arrange();
    page->show();
    page->raise();
    // Sheets, dialogs and toasts hosted here stay above every page.
    const QObjectList hosted = children();
    // Walks a copy of the child list, since raise() reorders the original.
    for (QObject *child : hosted) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && !qobject_cast<Page *>(widget))
            widget->raise();
    }
    if (animated && below && isVisible() && width() > 0) {
        // The standard page transition: the new page slides in from the right over the old one.
        below->show();
        // Stops _arrange() from setting page geometry, which would throw the sliding page to its
        // end position. The closing _arrange() hides the page below again.
        _animating = true;
        auto *slide = new QPropertyAnimation(page, "pos", page);
        slide->setDuration(220);
        slide->setStartValue(QPoint(width(), 0));
        slide->setEndValue(QPoint(0, 0));
        slide->setEasingCurve(QEasingCurve::OutCubic);
        connect(slide, &QPropertyAnimation::finished, this, [this] {
            _animating = false;
            _arrange();
        });
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
    emit changed();
}

void Navigator::_remove(Page *page, const QVariant &result)
{
    if (!_pages.removeOne(page))
        return;
    page->hide();
    _arrange();
    // The result goes out after the stack is consistent again, so the waiter may push at once.
    page->_close(result);
    page->deleteLater();
    emit changed();
}

void Navigator::_arrange()
{
    for (int i = 0; i < _pages.size(); ++i) {
        Page *page = _pages.at(i);
        page->titleBar()->setBackVisible(i > 0);
        if (!_animating)
            page->setGeometry(rect());
        // Covered pages are hidden but keep their state; closing the top page makes the next one
        // visible here.
        page->setVisible(i == _pages.size() - 1);
    }
}

void Navigator::resizeEvent(QResizeEvent *)
{
    // No layout manages the pages, so the hidden ones are resized too and fit when they reappear.
    for (Page *page : std::as_const(_pages))
        page->setGeometry(rect());
}

Navigator *Navigator::of(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *nav = qobject_cast<Navigator *>(w))
            return nav;
    }
    return nullptr;
}

// Follows the navigators around the widget outwards first. A widget outside them all, such as one
// beside the navigator, gets the first navigator in its window that has no other around it.
Navigator *Navigator::rootOf(const QWidget *widget)
{
    if (!widget)
        return nullptr;
    Navigator *outer = nullptr;
    for (Navigator *nav = Navigator::of(widget); nav; nav = Navigator::of(nav))
        outer = nav;
    if (outer)
        return outer;
    const QList<Navigator *> all = widget->window()->findChildren<Navigator *>();
    for (Navigator *nav : all) {
        if (!Navigator::of(nav))
            return nav;
    }
    return nullptr;
}

} // namespace quillo::ui

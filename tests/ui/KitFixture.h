/*
 * Gives UI tests a window to drive, pages to push and a way to poll coroutine results. KitWindow
 * supplies the navigator, and buttonPage supplies a page with something to click. collect starts a
 * task at once and fills a slot when it ends, so a plain test function can wait for it while
 * events run.
 */
#pragma once

#include "ui/kit/Navigator.h"
#include "ui/kit/Theme.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <QCoroTask>

#include <memory>
#include <optional>

// A shown 1200 × 800 window whose content is one root navigator.
struct KitWindow {
    QWidget window;
    quillo::ui::Navigator *root;

    KitWindow()
    {
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        root = new quillo::ui::Navigator(&window);
        column->addWidget(root);
        window.resize(1200, 800);
        window.show();
        // Mouse events are sent to real positions, so the window has to be on screen first.
        QTest::qWaitForWindowExposed(&window);
    }
};

// A page whose body is one button named "tap".
inline quillo::ui::Page *buttonPage(const QString &title, QPushButton **button = nullptr)
{
    auto *page = new quillo::ui::Page(title);
    auto *tap = new QPushButton(QStringLiteral("tap"));
    tap->setObjectName(QStringLiteral("tap"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->addWidget(tap);
    column->addStretch(1);
    page->setBody(body);
    if (button)
        *button = tap;
    return page;
}

// Runs a task in the background and keeps what it yields (or that it ended).
template<typename T>
struct Collected {
    // Shared with the running coroutine, so the slot stays alive when a test throws the Collected
    // away.
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
    bool done() const { return value->has_value(); }
    // Valid only once done() is true; before that the optional is empty.
    const T &operator*() const { return **value; }
};

template<typename T>
Collected<T> collect(QCoro::Task<T> task)
{
    Collected<T> out;
    // Task and slot are parameters, not captures: the lambda dies after this statement, while
    // parameters live on in the coroutine frame.
    [](QCoro::Task<T> inner, std::shared_ptr<std::optional<T>> slot) -> QCoro::Task<> {
        *slot = co_await std::move(inner);
    }(std::move(task), out.value);
    return out;
}

// A Task<> yields nothing to store, so true means a normal end and false an exception.
inline Collected<bool> collect(QCoro::Task<> task)
{
    Collected<bool> out;
    [](QCoro::Task<> inner, std::shared_ptr<std::optional<bool>> slot) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
            *slot = true;
        } catch (...) {
            *slot = false;
        }
    }(std::move(task), out.value);
    return out;
}

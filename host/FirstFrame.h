#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

// Start-up measurement for scripts/bench and the host's test: with QUILLO_FIRST_FRAME set, the
// process prints the milliseconds from main() to the window's first painted frame, then the
// window's place, size and minimum and whether the application's content was there when the
// window was shown, and quits.
class FirstFrame : public QObject {
public:
    static void watch(QWidget *window, const QElapsedTimer &sinceMain)
    {
        if (qEnvironmentVariableIsEmpty("QUILLO_FIRST_FRAME"))
            return;
        // Any widget of the window painting is the window's first frame: opaque content covers
        // the window itself, which then gets no paint event of its own.
        qApp->installEventFilter(new FirstFrame(window, sinceMain));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = static_cast<QWidget *>(parent());
        if (watched == window && event->type() == QEvent::Show && !_shown) {
            _shown = true;
            _content = window->findChild<QWidget *>(QStringLiteral("QuilloApp")) != nullptr;
        }
        auto *widget = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::Paint && !_seen && widget && widget->window() == window) {
            _seen = true;
            const double ms = _since.nsecsElapsed() / 1e6;
            // The window's place is its frame's; its size the client area's.
            const QRect at(window->frameGeometry().topLeft(), window->size());
            const QSize minimum = window->minimumSize();
            const bool content = _content;
            // After the paint has been flushed to the window.
            QTimer::singleShot(0, qApp, [ms, at, minimum, content] {
                std::printf("first frame %.1f ms\n", ms);
                std::printf("window %d,%d %dx%d minimum %dx%d content %s\n", at.x(), at.y(), at.width(), at.height(),
                            minimum.width(), minimum.height(), content ? "yes" : "no");
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    FirstFrame(QObject *parent, const QElapsedTimer &since)
        : QObject(parent)
        , _since(since)
    {
    }

    QElapsedTimer _since;
    bool _seen = false;
    bool _shown = false;
    bool _content = false;
};

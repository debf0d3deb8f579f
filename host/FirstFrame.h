#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

// Start-up measurement for scripts/bench: with QUILLO_FIRST_FRAME set, the process prints the
// milliseconds from main() to the window's first painted frame and quits.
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
        auto *widget = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::Paint && !_seen && widget && widget->window() == parent()) {
            _seen = true;
            const double ms = _since.nsecsElapsed() / 1e6;
            // After the paint has been flushed to the window.
            QTimer::singleShot(0, qApp, [ms] {
                std::printf("first frame %.1f ms\n", ms);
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
};

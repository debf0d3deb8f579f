#include "WindowKeys.h"

#include "ui/kit/Overlay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace quillo::ui {

namespace {

class WindowKeys : public QObject {
public:
    WindowKeys(QWidget *owner, std::function<bool(QKeyEvent *)> handler)
        : QObject(owner)
        , _owner(owner)
        , _handler(std::move(handler))
    {
        qApp->installEventFilter(this);
    }

    ~WindowKeys() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        // A key that nobody takes travels up the parents and comes by again: the handler declines
        // it again, as nothing changed.
        if (widget->window() != _owner->window())
            return false;
        if (Overlay::topOf(_owner))
            return false;
        return _handler(static_cast<QKeyEvent *>(event));
    }

private:
    QWidget *_owner;
    std::function<bool(QKeyEvent *)> _handler;
};

} // namespace

void onWindowKeys(QWidget *owner, std::function<bool(QKeyEvent *)> handler)
{
    new WindowKeys(owner, std::move(handler));
}

} // namespace quillo::ui

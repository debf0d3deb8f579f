#include "ActivityReport.h"

#include <QGuiApplication>
#include <QTimer>

namespace quillo::ui {

bool appInForeground()
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

ActivityReport::ActivityReport(std::function<void()> report, QObject *parent)
    : QObject(parent)
    , _report(std::move(report))
    , _now([] { return QDateTime::currentDateTimeUtc(); })
    , _foreground(appInForeground)
    , _lastReport(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC))
    , _timer(new QTimer(this))
{
    _lastTouch = _now();
    _timer->setInterval(tickMs);
    connect(_timer, &QTimer::timeout, this, &ActivityReport::reportActive);
}

void ActivityReport::start()
{
    _timer->start();
    reportActive();
}

void ActivityReport::stop()
{
    _timer->stop();
}

void ActivityReport::touched()
{
    _lastTouch = _now();
    if (_lastReport.msecsTo(_lastTouch) > minGapMs)
        reportActive();
}

void ActivityReport::reportActive()
{
    const QDateTime now = _now();
    if (!_foreground() || _lastTouch.msecsTo(now) > idleMs)
        return;
    _lastReport = now;
    _report();
}

} // namespace quillo::ui

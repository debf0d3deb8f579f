#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>

class QTimer;

namespace quillo::ui {

// Tells the server that the user is active at the desktop: at most once per 55 seconds of
// activity, only while the app is in the foreground and the last touch is at most 120 seconds
// old. A 60-second timer re-reports while the user keeps working.
class ActivityReport : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 minGapMs = 55'000;
    static constexpr qint64 idleMs = 120'000;
    static constexpr int tickMs = 60'000;

    // `report` sends the activity report (its failure is the caller's to ignore).
    explicit ActivityReport(std::function<void()> report, QObject *parent = nullptr);

    // Starts the timer and reports once.
    void start();
    void stop();

    // Pointer, key and foreground activity.
    void touched();
    void reportActive();

    // Test hooks.
    void setClock(std::function<QDateTime()> clock) { _now = std::move(clock); }
    void setForeground(std::function<bool()> foreground) { _foreground = std::move(foreground); }
    QDateTime lastTouch() const { return _lastTouch; }
    QDateTime lastReport() const { return _lastReport; }
    QTimer *timer() const { return _timer; }

private:
    std::function<void()> _report;
    std::function<QDateTime()> _now;
    std::function<bool()> _foreground;
    QDateTime _lastTouch;
    QDateTime _lastReport;
    QTimer *_timer;
};

// Whether the application is in the foreground (one of its windows is active).
bool appInForeground();

} // namespace quillo::ui

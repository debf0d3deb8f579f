#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoroTask>

#include <functional>

class QWidget;

namespace quillo::ui {

class Page;

// The hidden entrance to the developer page. Six taps within 3 seconds, each less than 700 ms
// after the one before, open it; a single tap, or a pause of 700 ms, asks for the developer pass
// code. Once passed either way, every tap opens the page until the application ends.
class DevGate : public QObject {
    Q_OBJECT

public:
    static constexpr int pauseMs = 700;
    static constexpr int windowMs = 3000;
    static constexpr int quickTaps = 6;

    explicit DevGate(QObject *parent = nullptr);

    // One tap on "개발자 환경" of the view `context`.
    void tap(QWidget *context, std::function<Page *()> pageBuilder);
    // Asks for the pass code; true when it matches.
    QCoro::Task<bool> _askPassword(QWidget *context);

    int recordedTaps() const { return int(_taps.size()); }
    bool waiting() const { return _timer.isActive(); }

    // Shared by every gate for one run of the application.
    static bool unlocked();
    // Tests start each case locked.
    static void resetUnlocked();

private:
    QCoro::Task<> _afterPause(QPointer<QWidget> context, std::function<Page *()> pageBuilder);
    static void _open(QWidget *context, const std::function<Page *()> &pageBuilder);

    QList<qint64> _taps;
    QTimer _timer;
    QMetaObject::Connection _pending;
};

} // namespace quillo::ui

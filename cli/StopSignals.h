#pragma once

#include <QObject>

class QSocketNotifier;

namespace quillo::cli {

// Turns SIGINT and SIGTERM (the self-pipe way), or on Windows Ctrl+C, Ctrl+Break and closing the
// console, into a Qt signal on the event loop, so that `watch` can close the service cleanly
// instead of dying in the middle of it.
class StopSignals : public QObject {
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

signals:
    void stopRequested();

private:
    QSocketNotifier *_notifier = nullptr;
};

} // namespace quillo::cli

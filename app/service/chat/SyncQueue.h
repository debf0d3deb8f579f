#pragma once

#include "Latch.h"

#include <QCoroTask>

#include <functional>

namespace quillo::service {

// Runs jobs strictly one after another. A job's failure reaches its own caller only; the queue
// goes on with the next one.
class SyncQueue {
public:
    SyncQueue();
    QCoro::Task<> run(std::function<QCoro::Task<>()> job);

private:
    Latch _tail;
};

} // namespace quillo::service

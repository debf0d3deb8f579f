#include "CoroTest.h"

#include <QTest>

#include <string>

namespace quillo::test {

TaskTimedOut::TaskTimedOut(int timeoutMs)
    : std::runtime_error("A task did not finish within " + std::to_string(timeoutMs) + " ms")
{
}

void failOnTimeout(int timeoutMs)
{
    const TaskTimedOut timedOut(timeoutMs);
    // Outside a test function (a benchmark, a helper process) the exception says it alone.
    if (QTest::currentTestFunction())
        QTest::qFail(timedOut.what(), __FILE__, __LINE__);
    throw timedOut;
}

void spin(int ms)
{
    QEventLoop loop;
    // A coarse timer may fire up to 5% early, which tests waiting out a period cannot allow.
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace quillo::test

#include "CoroTest.h"

#include <QtGlobal>

namespace quillo::test {

void abortOnTimeout(int timeoutMs)
{
    qFatal("A task did not finish within %d ms", timeoutMs);
}

void spin(int ms)
{
    QEventLoop loop;
    // A coarse timer may fire up to 5% early, which tests waiting out a period cannot allow.
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace quillo::test

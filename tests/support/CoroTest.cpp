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
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace quillo::test

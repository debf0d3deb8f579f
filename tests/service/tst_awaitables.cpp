// The chat service's own awaitables: when a waiter resumes, what a time limit yields, what
// outlives whom, and the order a queue keeps when jobs fail.
#include "CoroTest.h"
#include "service/chat/Latch.h"
#include "service/chat/SyncQueue.h"

#include <QTest>
#include <QTimer>

#include <memory>
#include <stdexcept>

using namespace quillo::service;
using quillo::test::runTask;
using quillo::test::spin;

namespace {

// Where a waiter has got to; shared with the test, which outlives nothing here.
struct Progress {
    bool resumed = false;
    bool fired = false;
};

QCoro::Task<> awaitLatch(Latch latch, int timeoutMs, std::shared_ptr<Progress> progress)
{
    const bool fired = co_await latch.wait(timeoutMs);
    progress->fired = fired;
    progress->resumed = true;
}

QCoro::Task<> pause(int ms)
{
    Latch never;
    co_await never.wait(ms);
}

// A job that notes its start and end, waits `ms` in between and fails when told to.
QCoro::Task<> job(QStringList *log, QString name, int ms, bool fails)
{
    log->append(name + QStringLiteral(" start"));
    co_await pause(ms);
    log->append(name + QStringLiteral(" end"));
    if (fails)
        throw std::runtime_error("job failed");
}

QCoro::Task<> queued(SyncQueue *queue, QStringList *log, QString name, int ms, bool fails,
                     std::shared_ptr<QString> outcome)
{
    try {
        co_await queue->run([=] { return job(log, name, ms, fails); });
        *outcome = QStringLiteral("ok");
    } catch (const std::runtime_error &) {
        *outcome = QStringLiteral("failed");
    }
}

} // namespace

class AwaitablesTest : public QObject {
    Q_OBJECT

private slots:
    void latchFiredBeforeTheWaitIsReadyAtOnce()
    {
        Latch latch;
        latch.fire();
        QVERIFY(runTask(latch.wait(0)));
        QVERIFY(runTask(latch.wait()));
    }

    void waitersResumeFromTheEventLoopNotFromFire()
    {
        // fire() runs inside whatever called it: a waiter resumed there could destroy that caller.
        Latch latch;
        auto first = std::make_shared<Progress>(), second = std::make_shared<Progress>();
        auto a = awaitLatch(latch, -1, first);
        auto b = awaitLatch(latch, 5000, second);
        latch.fire();
        QVERIFY(!first->resumed && !second->resumed);
        QTRY_VERIFY(first->resumed && second->resumed);
        QVERIFY(first->fired && second->fired);
    }

    void timeLimitYieldsFalseAndALaterFireIsHarmless()
    {
        Latch latch;
        auto late = std::make_shared<Progress>();
        auto waiting = awaitLatch(latch, 20, late);
        QTRY_VERIFY(late->resumed);
        QVERIFY(!late->fired);
        // The waiter that gave up is not resumed a second time.
        late->resumed = false;
        latch.fire();
        spin(50);
        QVERIFY(!late->resumed);
        QVERIFY(runTask(latch.wait(0)));
    }

    void aWaiterOutlivesTheLatchItsOwnerHeld()
    {
        auto owned = std::make_unique<Latch>();
        Latch copy = *owned;
        auto progress = std::make_shared<Progress>();
        auto waiting = awaitLatch(*owned, -1, progress);
        owned.reset();
        copy.fire();
        QTRY_VERIFY(progress->resumed);
        QVERIFY(progress->fired);
    }

    void queueRunsJobsOneAfterAnotherInOrder()
    {
        // The first job is the slowest: a queue that let the next start early would interleave.
        SyncQueue queue;
        QStringList log;
        auto outcomes = QList<std::shared_ptr<QString>>{std::make_shared<QString>(), std::make_shared<QString>(),
                                                        std::make_shared<QString>()};
        auto a = queued(&queue, &log, QStringLiteral("a"), 60, false, outcomes[0]);
        auto b = queued(&queue, &log, QStringLiteral("b"), 10, false, outcomes[1]);
        auto c = queued(&queue, &log, QStringLiteral("c"), 0, false, outcomes[2]);
        QTRY_COMPARE(*outcomes[2], QStringLiteral("ok"));
        QCOMPARE(log, QStringList({"a start", "a end", "b start", "b end", "c start", "c end"}));
    }

    void aFailedJobFailsOnlyItsCaller()
    {
        SyncQueue queue;
        QStringList log;
        auto outcomes = QList<std::shared_ptr<QString>>{std::make_shared<QString>(), std::make_shared<QString>(),
                                                        std::make_shared<QString>()};
        auto a = queued(&queue, &log, QStringLiteral("a"), 10, false, outcomes[0]);
        auto b = queued(&queue, &log, QStringLiteral("b"), 10, true, outcomes[1]);
        auto c = queued(&queue, &log, QStringLiteral("c"), 10, false, outcomes[2]);
        QTRY_COMPARE(*outcomes[2], QStringLiteral("ok"));
        QCOMPARE(*outcomes[0], QStringLiteral("ok"));
        QCOMPARE(*outcomes[1], QStringLiteral("failed"));
        QCOMPARE(log, QStringList({"a start", "a end", "b start", "b end", "c start", "c end"}));
    }
};

QTEST_GUILESS_MAIN(AwaitablesTest)
#include "tst_awaitables.moc"

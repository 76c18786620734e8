/*
 * Checks the helpers the client's asynchronous code waits with: clocks and timers, timeouts,
 * cancellation, operations shared by several callers, a limit on work per event loop turn, and
 * detached tasks. Most cases run on a ManualClock, whose time moves only in advance(), so long
 * delays cost nothing and events come in a fixed order. Such a case creates its tasks first, which
 * run up to their first sleep, then advances the clock, and only then collects the result with
 * runTask(); nothing would move the clock while runTask() waits. Clocks and captured locals must
 * outlive the tasks that refer to them.
 */
#include <run_task.h>

#include <manual_clock.h>
#include <support/detached.h>
#include <support/loop_turn_budget.h>
#include <support/race.h>
#include <support/shared_operation.h>

#include <QTest>

using namespace tavrin;
using namespace std::chrono_literals;

namespace {

// A type of its own, so that a case can tell an abort from the plain runtime_error of failAfter().
struct Aborted : std::runtime_error {
    Aborted() : std::runtime_error("aborted") {}
};

// Keeps a reference to the clock across the sleep, so the clock must outlive the task.
QCoro::Task<int> valueAfter(Clock &clock, Milliseconds delay, int value)
{
    co_await clock.sleep(delay);
    co_return value;
}

// The exception is kept in the task and reaches whoever awaits it, not the code that advances the
// clock. The int result lets it stand wherever valueAfter() does.
QCoro::Task<int> failAfter(Clock &clock, Milliseconds delay)
{
    co_await clock.sleep(delay);
    throw std::runtime_error("boom");
}

} // namespace

class AsyncSupportTest : public QObject {
    Q_OBJECT

private slots:
    void manualClockFiresDueTimersInOrder()
    {
        ManualClock clock;
        QStringList fired;
        const auto start = clock.now();
        auto late = clock.singleShot(300ms, [&] { fired << QStringLiteral("late@%1").arg(clock.elapsed().count()); });
        auto tick = clock.periodic(100ms, [&] { fired << QStringLiteral("tick@%1").arg(clock.elapsed().count()); });
        auto cancelled = clock.singleShot(150ms, [&] { fired << QStringLiteral("cancelled"); });
        // Released before the clock moves, so its turn at 150 ms passes without a trace.
        cancelled.release();

        clock.advance(250ms);
        // Each callback reads its own due time, 100 and 200, and not the 250 the clock is on its
        // way to.
        QCOMPARE(fired, QStringList({"tick@100", "tick@200"}));
        clock.advance(100ms);
        // Both timers are due at 300 ms; the one-shot, armed first, goes first.
        QCOMPARE(fired, QStringList({"tick@100", "tick@200", "late@300", "tick@300"}));
        // 250 + 100: the clock ends at the time asked for, not at the last timer's 300.
        QCOMPARE(clock.now(), start.addMSecs(350));
        tick.release();
        QCOMPARE(clock.pendingTimers(), 0);
    }

    void timerMayReleaseItselfWhileFiring()
    {
        ManualClock clock;
        int count = 0;
        // Declared ahead of the timer because the callback has to refer to the handle that the
        // next statement assigns.
        Subscription self;
        self = clock.periodic(10ms, [&] {
            ++count;
            self.release();
        });
        clock.advance(100ms);
        // 100 ms hold ten periods, but the release during the first one stops the rest.
        QCOMPARE(count, 1);
    }

    void systemClockSleepsInRealTime()
    {
        const auto before = systemClock().elapsed();
        test::runTask(systemClock().sleep(30ms));
        // One millisecond of tolerance, for a timer that fires slightly early or a rounded
        // reading.
        QVERIFY(systemClock().elapsed() - before >= 29ms);
    }

    void timeoutWinsAndAbortsTheLoser()
    {
        ManualClock clock;
        bool aborted = false;
        auto raced = withTimeout(clock, 5s, valueAfter(clock, 10s, 1), [&] {
            aborted = true;
            return std::make_exception_ptr(Aborted());
        });
        clock.advance(4999ms);
        QVERIFY(!aborted);
        clock.advance(1ms);
        // The abort callback runs while the clock advances, before anything awaits the race. The
        // exception it returns is what the race then throws.
        QVERIFY(aborted);
        QVERIFY_THROWS_EXCEPTION(Aborted, test::runTask(std::move(raced)));
        clock.advance(10s); // the loser finishing later changes nothing
        QCOMPARE(clock.pendingTimers(), 0);
    }

    void taskWinsAndDisarmsTheTimeout()
    {
        ManualClock clock;
        auto raced =
            withTimeout(clock, 5s, valueAfter(clock, 1s, 42), [] { return std::make_exception_ptr(Aborted()); });
        clock.advance(1s);
        QCOMPARE(test::runTask(std::move(raced)), 42);
        // Only 1 s has passed, so the 5 s timer was removed and has not merely run out.
        QCOMPARE(clock.pendingTimers(), 0);
    }

    void failureOfTheTaskPassesThrough()
    {
        ManualClock clock;
        auto raced = withTimeout(clock, 5s, failAfter(clock, 1s), [] { return std::make_exception_ptr(Aborted()); });
        clock.advance(1s);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::runTask(std::move(raced)));
    }

    void cancellationWinsAtOnceAndAlsoWhenAlreadyCancelled()
    {
        ManualClock clock;
        auto cancellation = Cancellation::create();
        auto raced =
            untilCancelled(cancellation, valueAfter(clock, 10s, 1), [] { return std::make_exception_ptr(Aborted()); });
        // The clock stands still in this case, so the cancellation alone ends the race while the
        // task still sleeps.
        cancellation->cancel();
        QVERIFY_THROWS_EXCEPTION(Aborted, test::runTask(std::move(raced)));

        // No further cancel() will come, so the helper has to look at the state it is given and
        // not just wait for a change.
        auto late =
            untilCancelled(cancellation, valueAfter(clock, 10s, 1), [] { return std::make_exception_ptr(Aborted()); });
        QVERIFY_THROWS_EXCEPTION(Aborted, test::runTask(std::move(late)));
    }

    void sharedOperationRunsOnceForAllJoiners()
    {
        ManualClock clock;
        SharedOperation<int> operation;
        int started = 0;
        const auto start = [&] {
            ++started;
            // The value tells the runs apart: 10 from the first, 20 from the second.
            return valueAfter(clock, 1s, started * 10);
        };
        auto first = operation.join(start);
        auto second = operation.join(start);
        QVERIFY(operation.isRunning());
        clock.advance(1s);
        QCOMPARE(test::runTask(std::move(first)), 10);
        QCOMPARE(test::runTask(std::move(second)), 10);
        // The second join() came while the first run was going, so its starter was not called.
        QCOMPARE(started, 1);
        QVERIFY(!operation.isRunning());

        // A finished result is not kept for later callers: joining now starts a new run.
        auto third = operation.join(start);
        clock.advance(1s);
        QCOMPARE(test::runTask(std::move(third)), 20);
    }

    // A value that a move empties, unlike an int, shows that no joiner
    // takes it from the others.
    void sharedOperationHandsEveryJoinerTheWholeValue()
    {
        ManualClock clock;
        SharedOperation<QString> operation;
        // This lambda is itself a coroutine and reads its captures from the lambda object, which
        // therefore has to live until the coroutine ends.
        const auto start = [&]() -> QCoro::Task<QString> {
            co_await clock.sleep(1s);
            co_return QStringLiteral("/opt/core");
        };
        auto first = operation.join(start);
        auto second = operation.join(start);
        clock.advance(1s);
        QCOMPARE(test::runTask(std::move(first)), QStringLiteral("/opt/core"));
        QCOMPARE(test::runTask(std::move(second)), QStringLiteral("/opt/core"));
    }

    void sharedOperationHandsTheFailureToEveryJoiner()
    {
        ManualClock clock;
        SharedOperation<int> operation;
        auto first = operation.join([&] { return failAfter(clock, 1s); });
        auto second = operation.join([&] { return failAfter(clock, 1s); });
        clock.advance(1s);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::runTask(std::move(first)));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::runTask(std::move(second)));
    }

    void sharedOperationThatFinishesAtOnce()
    {
        SharedOperation<int> operation;
        auto joined = operation.join([]() -> QCoro::Task<int> { co_return 5; });
        // The work ends without suspending, possibly before join() has recorded it as running. It
        // must not be left marked as running, or later callers would join a finished run.
        QVERIFY(!operation.isRunning());
        QCOMPARE(test::runTask(std::move(joined)), 5);
    }

    void sharedOperationOutlivesItsOwner()
    {
        ManualClock clock;
        // Optional because the task is created inside the scope but collected after the operation
        // is gone.
        std::optional<QCoro::Task<int>> joined;
        {
            SharedOperation<int> operation;
            joined = operation.join([&] { return valueAfter(clock, 1s, 7); });
        }
        clock.advance(1s);
        // The sleep was still pending when the operation was destroyed, so the run and its result
        // cannot depend on that object.
        QCOMPARE(test::runTask(std::move(*joined)), 7);
    }

    // Work past a turn's limit waits for a later turn and then runs in the
    // order it was deferred, a later turn again once that turn is spent too.
    void turnBudgetDefersWorkPastItsLimitToLaterTurnsInOrder()
    {
        // The budget's time, moved by hand so that work takes exactly as long as the case says.
        std::chrono::nanoseconds now{};
        LoopTurnBudget budget([&] { return now; }, 8ms);
        QVERIFY(budget.mayRunNow());
        now += 9ms;
        // 9 ms are past the 8 ms limit, so this turn is spent.
        QVERIFY(!budget.mayRunNow());
        QStringList ran;
        budget.defer([&] {
            ran << "first";
            // The first piece uses up the later turn by itself, which makes the second wait for
            // one more.
            now += 9ms;
        });
        budget.defer([&] { ran << "second"; });
        QVERIFY(ran.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(ran, QStringList{"first"});
        QCOMPARE(budget.deferredCount(), std::size_t(1));
        QCoreApplication::processEvents();
        QCOMPARE(ran, (QStringList{"first", "second"}));
        QCOMPARE(budget.deferredCount(), std::size_t(0));
    }

    // A spent turn does not make the next one spent: its stopwatch starts
    // again once the loop has come round.
    void turnBudgetStartsAfreshInTheNextTurn()
    {
        std::chrono::nanoseconds now{};
        LoopTurnBudget budget([&] { return now; }, 8ms);
        QVERIFY(budget.mayRunNow());
        // More than two limits' worth, to show that an overrun is not charged to the next turn.
        now += 20ms;
        QVERIFY(!budget.mayRunNow());
        QCoreApplication::processEvents();
        QVERIFY(budget.mayRunNow());
    }

    void detachedFailureReachesItsRoute()
    {
        ManualClock clock;
        QString routed;
        // The clock is passed as an argument, not captured: the lambda object is gone after this
        // statement, while arguments live on in the coroutine. Nobody awaits the task, so the
        // callback is where its failure comes out.
        runDetached([](Clock &c) -> QCoro::Task<void> { co_await failAfter(c, 1s); }(clock),
                    [&](std::exception_ptr failure) {
                        try {
                            std::rethrow_exception(failure);
                        } catch (const std::exception &e) {
                            routed = QString::fromUtf8(e.what());
                        }
                    });
        QVERIFY(routed.isEmpty());
        clock.advance(1s);
        QCOMPARE(routed, QStringLiteral("boom"));
    }
};

QTEST_GUILESS_MAIN(AsyncSupportTest)
#include "test_async_support.moc"

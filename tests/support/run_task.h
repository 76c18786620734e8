#pragma once

#include <support/await_guard.h>
#include <support/completion.h>

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>

namespace tavrin::test {

struct TaskDidNotFinish : std::runtime_error {
    TaskDidNotFinish() : std::runtime_error("the task did not finish within its real-time limit") {}
};

// Handles the events that arrive within `atMost`, sleeping while none do:
// returns after the first batch, or once `atMost` has passed without one.
// processEvents with a time limit never sleeps (it drops WaitForMoreEvents),
// so a loop over it would burn a core for as long as it waits.
inline void waitForEvents(std::chrono::milliseconds atMost)
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(atMost);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Starts `task` on the event loop and answers the completion its outcome
// settles, for a test that acts while the task is still in flight.
template<typename T>
Completion<T> startTask(QCoro::Task<T> task)
{
    Completion<T> done;
    [](QCoro::Task<T> running, Completion<T> outcomeOf) -> QCoro::Task<void> {
        auto outcome = co_await settle(std::move(running));
        if (!outcome.ok())
            outcomeOf.fail(outcome.failure());
        else if constexpr (std::is_void_v<T>)
            outcomeOf.resolve();
        else
            outcomeOf.resolve(std::move(outcome.value()));
    }(std::move(task), done);
    return done;
}

// An operation left running on the event loop while the test moves time;
// `done` settles with its outcome.
template<typename T>
struct Started {
    Completion<T> done;

    explicit Started(QCoro::Task<T> task) : done(startTask(std::move(task))) {}
    // Whether the operation has ended, either way.
    bool finished() const { return done.isSettled(); }
};

// Runs the event loop until `task` settles or `limit` of real time passes,
// then returns its value or rethrows its failure. QCoro::waitFor would hang
// forever on a task that throws; tests go through this instead.
template<typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const Completion<T> done = startTask(std::move(task));
    const QDeadlineTimer deadline(limit);
    while (!done.isSettled() && !deadline.hasExpired())
        waitForEvents(std::chrono::milliseconds(20));
    if (!done.isSettled())
        throw TaskDidNotFinish();
    // The completion is settled, so this task finishes synchronously.
    auto result = done.wait();
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> value;
    std::exception_ptr failure;
    [](QCoro::Task<T> t, auto &out, std::exception_ptr &err) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await t;
                out.emplace(0);
            } else {
                out.emplace(co_await t);
            }
        } catch (...) {
            err = std::current_exception();
        }
    }(std::move(result), value, failure);
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

// Spins the event loop until `condition` holds or `limit` passes; returns
// whether it holds. For waiting on real I/O (a request reaching a fixture)
// before moving a manual clock.
inline bool spinUntil(const std::function<bool()> &condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // The timed call, which never sleeps: with waitForEvents here, Qt's
        // own HTTP client in test_https_fixture sometimes sends a redirected
        // request twice under load, which is not understood yet.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// The failure's message, for comparing user-facing texts exactly.
template<typename Failure, typename T>
QString failureOf(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    try {
        runTask(std::move(task), limit);
    } catch (const Failure &failure) {
        return failure.message;
    }
    return QStringLiteral("<no failure>");
}

// Runs the event loop for `duration` of real time, so that real I/O in
// flight moves on for a short while (a response being read, a failure being
// handled) without any condition to wait for.
inline void runEventsFor(std::chrono::milliseconds duration = std::chrono::milliseconds(150))
{
    const QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired())
        waitForEvents(std::min(std::chrono::milliseconds(deadline.remainingTime()), std::chrono::milliseconds(10)));
}

} // namespace tavrin::test

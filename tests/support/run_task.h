#pragma once

#include <support/completion.h>
#include <support/race.h>

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTest>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace tavrin::test {

struct TaskDidNotFinish : std::runtime_error {
    TaskDidNotFinish() : std::runtime_error("the task did not finish within its real-time limit") {}
};

// Runs the event loop until `task` settles or `limit` of real time passes,
// then returns its value or rethrows its failure. QCoro::waitFor would hang
// forever on a task that throws; tests go through this instead.
template<typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    Completion<T> done;
    detail::settleFrom(std::move(task), done);
    const QDeadlineTimer deadline(limit);
    while (!done.isSettled() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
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

} // namespace tavrin::test

namespace tavrin::test {

// Lets real I/O in flight move on for a short while (a response being read,
// a failure being handled) without any condition to wait for.
inline void settle(std::chrono::milliseconds duration = std::chrono::milliseconds(150))
{
    const QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

} // namespace tavrin::test

#pragma once

#include "cancellation.h"
#include "clock.h"
#include "completion.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

// Arms a trigger that calls `fire` once; the subscription disarms it.
using Trigger = std::function<Subscription(std::function<void()> fire)>;
// Runs when the trigger wins: it must stop the real work (abort the reply,
// kill the process), because the losing task keeps running, and it returns
// the failure the caller sees.
using OnTriggered = std::function<std::exception_ptr()>;

namespace detail {

// Awaits `task` and hands its outcome to `done`, unless `lost` was set first.
template<typename T>
QCoro::Task<void> settleFrom(QCoro::Task<T> task, Completion<T> done, std::shared_ptr<bool> lost = {})
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            if (!lost || !*lost)
                done.resolve();
        } else {
            auto value = co_await task;
            if (!lost || !*lost)
                done.resolve(std::move(value));
        }
    } catch (...) {
        if (!lost || !*lost)
            done.fail(std::current_exception());
    }
}

// The value of `task`, wrapped, so that "nothing" can be told apart.
template<typename T>
QCoro::Task<std::optional<T>> asOptional(QCoro::Task<T> task)
{
    auto value = co_await task;
    co_return std::optional<T>(std::move(value));
}

// Settles `done` with nothing once `signal` settles.
template<typename T>
QCoro::Task<void> resolveEmptyOn(Completion<void> signal, Completion<std::optional<T>> done)
{
    try {
        co_await signal.wait();
    } catch (...) {
    }
    done.resolve(std::nullopt);
}

} // namespace detail

// The result of `task`, or the failure from `onTriggered` when the trigger
// fires first. Aborting the loser usually makes it fail at once, inside
// `onTriggered`; that failure is not the caller's answer, so the race is
// decided before the abort runs. The trigger is disarmed on return.
template<typename T>
QCoro::Task<T> firstOf(QCoro::Task<T> task, Trigger trigger, OnTriggered onTriggered)
{
    Completion<T> done;
    auto lost = std::make_shared<bool>(false);
    detail::settleFrom(std::move(task), done, lost);
    Subscription armed;
    if (!done.isSettled()) {
        armed = trigger([done, lost, onTriggered = std::move(onTriggered)] {
            if (done.isSettled())
                return;
            *lost = true;
            done.fail(onTriggered());
        });
    }
    // The race's only waiter is this coroutine.
    co_return co_await done.take();
}

template<typename T>
QCoro::Task<T> withTimeout(Clock &clock, Milliseconds limit, QCoro::Task<T> task, OnTriggered onTimeout)
{
    return firstOf(
        std::move(task),
        [&clock, limit](std::function<void()> fire) { return clock.singleShot(limit, std::move(fire)); },
        std::move(onTimeout));
}

template<typename T>
QCoro::Task<T> untilCancelled(std::shared_ptr<Cancellation> cancellation, QCoro::Task<T> task, OnTriggered onCancel)
{
    return firstOf(
        std::move(task), [cancellation](std::function<void()> fire) { return cancellation->onCancel(std::move(fire)); },
        std::move(onCancel));
}

} // namespace tavrin

namespace tavrin {

// The result of `task`, or nothing when `signal` settles first (a failed
// signal counts as settled). The task keeps running; the caller stops the
// real work. Each call waits on `signal` until it settles, so a signal used
// here must settle at some point.
template<typename T>
QCoro::Task<std::optional<T>> unlessSettled(Completion<void> signal, QCoro::Task<T> task)
{
    Completion<std::optional<T>> done;
    detail::settleFrom(detail::asOptional(std::move(task)), done);
    if (!done.isSettled())
        detail::resolveEmptyOn(signal, done);
    co_return co_await done.take();
}

} // namespace tavrin

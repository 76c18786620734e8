#pragma once

#include "subscription.h"

#include <QCoroTask>
#include <QDateTime>

#include <chrono>
#include <functional>

namespace tavrin {

using Milliseconds = std::chrono::milliseconds;

// The one source of time for the client. Production runs on the system clock
// and QTimer; tests swap in ManualClock so that minutes of back-off, lease
// renewal and polling run in a few milliseconds of real time.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock time in UTC, for expiry comparisons and "updated at" stamps.
    virtual QDateTime now() const = 0;
    // A monotonic reading for stopwatches; only differences are meaningful.
    virtual Milliseconds elapsed() const = 0;

    // Timers fire on the event loop of the calling thread. The returned
    // subscription cancels the timer when released or destroyed, also from
    // inside the timer's own callback.
    virtual Subscription singleShot(Milliseconds delay, std::function<void()> callback) = 0;
    virtual Subscription periodic(Milliseconds interval, std::function<void()> callback) = 0;

    QCoro::Task<void> sleep(Milliseconds delay);
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    Milliseconds elapsed() const override;
    Subscription singleShot(Milliseconds delay, std::function<void()> callback) override;
    Subscription periodic(Milliseconds interval, std::function<void()> callback) override;
};

// The clock every production object uses unless it was handed another one.
Clock &systemClock();

} // namespace tavrin

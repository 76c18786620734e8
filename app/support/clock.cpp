/*
 * Implements the system clock on Qt's timers and builds sleep() on the virtual singleShot(), so
 * that a sleep follows whichever clock it is called on.
 */
#include "clock.h"

#include "completion.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace tavrin {

QCoro::Task<void> Clock::sleep(Milliseconds delay)
{
    Completion<void> done;
    // The subscription must stay in a named local: dropping it would cancel the timer and the
    // sleep would never end.
    const auto timer = singleShot(delay, [done] { done.resolve(); });
    co_await done.wait();
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

Milliseconds SystemClock::elapsed() const
{
    // The first call sets the zero point, so readings count from then and not from program start.
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return Milliseconds(started.elapsed());
}

namespace {

Subscription startTimer(Milliseconds interval, bool singleShot, std::function<void()> callback)
{
    auto *timer = new QTimer;
    timer->setSingleShot(singleShot);
    // Qt's default coarse timers may be off by 5 percent, such as 50 ms on a 1000 ms interval.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, singleShot, callback = std::move(callback)] {
        if (singleShot)
            timer->deleteLater();
        callback();
    });
    timer->start(interval);
    // Deferred deletion: the owner may release the subscription from inside
    // the callback that QTimer is still running.
    QPointer<QTimer> guard(timer);
    // Once a fired single shot has been deleted the guard is null, and releasing the subscription
    // does nothing.
    return Subscription([guard] {
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    });
}

} // namespace

Subscription SystemClock::singleShot(Milliseconds delay, std::function<void()> callback)
{
    return startTimer(delay, true, std::move(callback));
}

Subscription SystemClock::periodic(Milliseconds interval, std::function<void()> callback)
{
    return startTimer(interval, false, std::move(callback));
}

Clock &systemClock()
{
    static SystemClock clock;
    return clock;
}

} // namespace tavrin

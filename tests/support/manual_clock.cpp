/*
 * Keeps virtual time as a start date plus elapsed milliseconds, and the armed timers in two maps,
 * one ordered by due time and one from arming number to current key. Both maps must change
 * together, because cancelling finds a timer through the second. Callbacks run synchronously
 * inside advance().
 */
#include "manual_clock.h"

#include <QTimeZone>

namespace tavrin {

ManualClock::ManualClock(QDateTime start) : m_start(std::move(start))
{
}

QDateTime ManualClock::now() const
{
    return m_start.addMSecs(m_elapsed.count());
}

Milliseconds ManualClock::elapsed() const
{
    return m_elapsed;
}

void ManualClock::setNow(const QDateTime &utc)
{
    // Moves only the start date, so elapsed() and the armed timers are untouched. With 5 s
    // elapsed, setting 12:00:10 gives a start of 12:00:05.
    m_start = utc.addMSecs(-m_elapsed.count());
}

int ManualClock::pendingTimers() const
{
    return static_cast<int>(m_timers->byDue.size());
}

std::optional<Milliseconds> ManualClock::nextDueIn() const
{
    if (m_timers->byDue.empty())
        return std::nullopt;
    return m_timers->byDue.begin()->first.first - m_elapsed;
}

Subscription ManualClock::singleShot(Milliseconds delay, std::function<void()> callback)
{
    return arm(delay, Milliseconds(0), false, std::move(callback));
}

Subscription ManualClock::periodic(Milliseconds interval, std::function<void()> callback)
{
    return arm(interval, interval, true, std::move(callback));
}

Subscription ManualClock::arm(Milliseconds delay, Milliseconds interval, bool periodic, std::function<void()> callback)
{
    const quint64 id = ++m_sequence;
    // A negative delay is due at once, yet fires only on the next advance(). The number orders
    // timers with equal due times.
    const Key key{m_elapsed + std::max(delay, Milliseconds(0)), id};
    m_timers->byDue.emplace(key,
                            Entry{interval, periodic, std::make_shared<std::function<void()>>(std::move(callback))});
    m_timers->keys.emplace(id, key);
    return Subscription([weak = std::weak_ptr<Timers>(m_timers), id] {
        const auto timers = weak.lock();
        if (!timers)
            return;
        // Looked up by number because a periodic timer's key changes at each firing; a one-shot
        // that has fired is no longer found.
        const auto found = timers->keys.find(id);
        if (found == timers->keys.end())
            return;
        timers->byDue.erase(found->second);
        timers->keys.erase(found);
    });
}

void ManualClock::advance(Milliseconds by)
{
    const Milliseconds target = m_elapsed + by;
    auto &timers = *m_timers;
    // The earliest timer is looked up afresh each round, since callbacks may arm or cancel timers,
    // and new ones due by `target` fire in this same call.
    while (!timers.byDue.empty() && timers.byDue.begin()->first.first <= target) {
        auto node = timers.byDue.extract(timers.byDue.begin());
        const auto [due, id] = node.key();
        Entry entry = std::move(node.mapped());
        m_elapsed = due;
        if (entry.periodic) {
            // A zero interval would spin forever; treat it as one millisecond.
            const Key next{due + std::max(entry.interval, Milliseconds(1)), id};
            // Rearmed before the callback runs, so the callback can cancel its own timer. With a
            // 10 ms interval, advancing 25 ms from arming fires at 10 and 20 and leaves 30
            // pending.
            timers.keys[id] = next;
            timers.byDue.emplace(next, entry);
        } else {
            timers.keys.erase(id);
        }
        const auto callback = entry.callback; // survives a release from inside the call
        (*callback)();
    }
    m_elapsed = target;
}

} // namespace tavrin

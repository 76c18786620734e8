#pragma once

#include <support/clock.h>

#include <QTimeZone>

#include <map>
#include <memory>
#include <optional>

namespace tavrin {

// Virtual time for tests and benchmarks: nothing moves until advance() is
// called, and then every timer that falls due fires in due order, each seeing
// the clock at its own due time.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));

    QDateTime now() const override;
    Milliseconds elapsed() const override;
    Subscription singleShot(Milliseconds delay, std::function<void()> callback) override;
    Subscription periodic(Milliseconds interval, std::function<void()> callback) override;

    void advance(Milliseconds by);
    void setNow(const QDateTime &utc);
    int pendingTimers() const;
    // How long until the earliest armed timer falls due; none when no timer
    // is armed.
    std::optional<Milliseconds> nextDueIn() const;

private:
    struct Entry {
        Milliseconds interval{0};
        bool periodic = false;
        std::shared_ptr<std::function<void()>> callback;
    };
    using Key = std::pair<Milliseconds, quint64>; // due time, then arming order

    Subscription arm(Milliseconds delay, Milliseconds interval, bool periodic, std::function<void()> callback);

    // Shared with the subscriptions it hands out: work abandoned by a test
    // may release its timer after the clock itself is gone.
    struct Timers {
        std::map<Key, Entry> byDue;
        std::map<quint64, Key> keys; // arming number -> current key, for cancellation
    };

    QDateTime m_start;
    Milliseconds m_elapsed{0};
    quint64 m_sequence = 0;
    std::shared_ptr<Timers> m_timers = std::make_shared<Timers>();
};

} // namespace tavrin

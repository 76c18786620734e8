#pragma once

#include <model/connection_mode.h>
#include <support/subscription.h>

#include <QString>

#include <array>
#include <chrono>
#include <optional>

namespace tavrin {

// The connection to restore after a loss: who, how, and through which node.
struct ReconnectIntent {
    QString username;
    ConnectionMode mode = ConnectionMode::localProxy;
    QString nodeId;

    friend bool operator==(const ReconnectIntent &, const ReconnectIntent &) = default;
};

// Pauses before the reconnect attempts, in order; the last one repeats.
inline constexpr std::array<std::chrono::seconds, 6> reconnectBackoff{
    std::chrono::seconds(1),  std::chrono::seconds(3),  std::chrono::seconds(8),
    std::chrono::seconds(15), std::chrono::seconds(30), std::chrono::seconds(60)};

// The reconnect cycle of a lost connection: its intent, the timer of the
// next attempt, the generation it owns and how far into the back-off it is.
struct ReconnectSchedule {
    std::optional<ReconnectIntent> intent;
    Subscription timer;
    std::optional<int> generation;
    std::size_t attempt = 0;

    // The pause before the next attempt, moving one step along the table.
    std::chrono::seconds nextDelay()
    {
        const auto delay = reconnectBackoff[attempt];
        if (attempt + 1 < reconnectBackoff.size())
            ++attempt;
        return delay;
    }
    // Stops the cycle; with `clearIntent` nothing is left to restore.
    void cancel(bool clearIntent)
    {
        timer.release();
        generation.reset();
        attempt = 0;
        if (clearIntent)
            intent.reset();
    }
};

} // namespace tavrin

/*
 * Reads the live figures of the current connection and hands them to the display. _startStatsRead
 * runs one read detached; _readDesktopStats samples the core and stores the result together with
 * the generation it was taken for, which connectedLatencyMs compares before showing it.
 */
#include "vpn_state.h"

#include <core/measurements/node_measurements.h>
#include <support/detached.h>

namespace tavrin {

std::optional<int> VpnState::connectedLatencyMs() const
{
    // Figures stored for generation 4 are not shown once the connection is at generation 5.
    if (m_connection.phase() != ConnectionPhase::connected
        || m_connection.statsGeneration() != m_connection.connectionGeneration() || !m_connection.stats())
        return std::nullopt;
    return m_connection.stats()->latencyMs;
}

void VpnState::_startStatsRead()
{
    runDetached(_readDesktopStats(), [this](std::exception_ptr failure) { showFailure(failure); });
}

QCoro::Task<void> VpnState::_readDesktopStats()
{
    const auto &node = m_connection.activeNode();
    if (!node || m_connection.phase() != ConnectionPhase::connected || m_connection.readingStats() || !m_foreground
        || m_disposed)
        co_return;
    const QString nodeId = node->id;
    const int generation = m_connection.connectionGeneration();
    const AwaitGuard guard(this, [this, nodeId, generation] {
        return !m_disposed && m_connection.connectionGeneration() == generation && m_connection.activeNode()
            && m_connection.activeNode()->id == nodeId;
    });
    // Keeps a second read from starting while this one waits. It is cleared right after the wait
    // even if the connection has changed, or later reads would be blocked.
    m_connection.setReadingStats(true);
    auto sampled = co_await settle(m_core->sampleConnectedStats());
    if (!guard.alive())
        co_return;
    m_connection.setReadingStats(false);
    if (sampled.ok()) {
        // Only the connection that is still shown, in the foreground, gets them.
        if (guard.current() && m_foreground && m_connection.phase() == ConnectionPhase::connected) {
            m_connection.setStats(sampled.value(), generation);
            _notify();
        }
        co_return;
    }
    // A probe failure just blanks the figures; anything else travels through the detached task to
    // showFailure.
    if (!isProbeFailure(sampled.failure()))
        sampled.rethrow();
    if (guard.current()) {
        m_connection.setStats(std::nullopt, std::nullopt);
        _notify();
    }
}

} // namespace tavrin

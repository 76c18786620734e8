// The live statistics of the connection shown, read every two seconds while
// the window is in front.
#include "connection_flow.h"

#include <core/measurements/node_measurements.h>
#include <support/detached.h>

namespace tavrin {

std::optional<int> ConnectionFlow::connectedLatencyMs() const
{
    if (m_connection.phase() != ConnectionPhase::connected
        || m_connection.statsGeneration() != m_connection.connectionGeneration() || !m_connection.stats())
        return std::nullopt;
    return m_connection.stats()->latencyMs;
}

void ConnectionFlow::_startStatsRead()
{
    runDetached(_readDesktopStats(), m_context.failureRoute());
}

QCoro::Task<void> ConnectionFlow::_readDesktopStats()
{
    const auto &node = m_connection.activeNode();
    if (!node || m_connection.phase() != ConnectionPhase::connected || m_connection.readingStats()
        || !m_context.foreground() || m_context.disposed())
        co_return;
    const QString nodeId = node->id;
    const int generation = m_connection.connectionGeneration();
    const AwaitGuard guard =
        m_context.guardWhile([this, nodeId, generation] { return _statsCurrent(nodeId, generation); });
    m_connection.setReadingStats(true);
    auto sampled = co_await settle(m_core.sampleConnectedStats());
    if (!guard.alive())
        co_return;
    m_connection.setReadingStats(false);
    if (sampled.ok()) {
        // Only the connection that is still shown, in the foreground, gets them.
        if (guard.current() && m_context.foreground() && m_connection.phase() == ConnectionPhase::connected) {
            m_connection.setStats(sampled.value(), generation);
            m_context.notify();
        }
        co_return;
    }
    if (!isProbeFailure(sampled.failure()))
        sampled.rethrow();
    if (guard.current()) {
        m_connection.setStats(std::nullopt, std::nullopt);
        m_context.notify();
    }
}

bool ConnectionFlow::_statsCurrent(const QString &nodeId, int generation) const
{
    return !m_context.disposed() && m_connection.connectionGeneration() == generation && m_connection.activeNode()
        && m_connection.activeNode()->id == nodeId;
}

} // namespace tavrin

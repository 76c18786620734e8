#pragma once

#include "lease_watch.h"
#include "reconnect_schedule.h"

#include <api/grant_cancellation.h>
#include <core/driver/connected_xray_stats.h>
#include <core/probes/exit_probe.h>
#include <model/connection_mode.h>
#include <model/local_proxy_ports.h>
#include <model/node_entry.h>
#include <support/shared_operation.h>

#include <QDateTime>

#include <QList>
#include <QObject>

#include <optional>

namespace tavrin {

// The connection the user chose and how far it got: the mode, the phase of
// the attempt or connection, the node, and the generation that lets later
// work supersede an attempt in flight.
class ConnectionState : public QObject {
    Q_OBJECT
    Q_PROPERTY(int mode READ modeValue NOTIFY changed)
    Q_PROPERTY(int phase READ phaseValue NOTIFY changed)
    Q_PROPERTY(QString activeNodeId READ activeNodeId NOTIFY changed)
public:
    using QObject::QObject;

    ConnectionMode mode() const { return m_mode; }
    ConnectionMode modeBeforeTunnel() const { return m_modeBeforeTunnel; }
    ConnectionPhase phase() const { return m_phase; }
    const std::optional<NodeEntry> &activeNode() const { return m_activeNode; }
    int connectionGeneration() const { return m_connectionGeneration; }
    const QList<QString> &recentNodeIds() const { return m_recentNodeIds; }
    const std::optional<ConnectionEvidence> &evidence() const { return m_evidence; }
    const std::optional<QDateTime> &connectedAt() const { return m_connectedAt; }
    // The live connection's HTTP and SOCKS proxies; none for TUN.
    const std::optional<LocalProxyPorts> &localProxyPorts() const { return m_localProxyPorts; }
    bool switchingTunnel() const { return m_switchingTunnel; }
    // The last live statistics and the connection they were read for.
    const std::optional<ConnectedXrayStats> &stats() const { return m_stats; }
    std::optional<int> statsGeneration() const { return m_statsGeneration; }
    bool readingStats() const { return m_readingStats; }
    void setStats(std::optional<ConnectedXrayStats> stats, std::optional<int> generation)
    {
        m_stats = std::move(stats);
        m_statsGeneration = generation;
    }
    void setReadingStats(bool reading) { m_readingStats = reading; }

    // Work in flight that operations hand to each other.
    std::shared_ptr<GrantCancellation> &connectCancellation() { return m_connectCancellation; }
    SharedOperation<void> &disconnecting() { return m_disconnecting; }
    LeaseWatch &leaseWatch() { return m_leaseWatch; }
    const LeaseWatch &leaseWatch() const { return m_leaseWatch; }
    ReconnectSchedule &reconnect() { return m_reconnect; }
    const ReconnectSchedule &reconnect() const { return m_reconnect; }

    // The mode chosen at start, before any connection.
    void startIn(ConnectionMode mode, ConnectionMode modeBeforeTunnel)
    {
        m_mode = mode;
        m_modeBeforeTunnel = modeBeforeTunnel;
    }
    void setPhase(ConnectionPhase phase) { m_phase = phase; }
    void setMode(ConnectionMode mode) { m_mode = mode; }
    // Entering TUN mode remembers the mode to return to when it is left.
    void enterTunnel()
    {
        m_modeBeforeTunnel = m_mode;
        m_mode = ConnectionMode::tunnel;
    }
    void leaveTunnel() { m_mode = m_modeBeforeTunnel; }
    void setSwitchingTunnel(bool switching) { m_switchingTunnel = switching; }
    void setActiveNode(std::optional<NodeEntry> node) { m_activeNode = std::move(node); }
    // A verified connection went live through `evidence` at `at`, offering
    // `localProxyPorts`.
    void publish(ConnectionEvidence evidence, std::optional<LocalProxyPorts> localProxyPorts, QDateTime at)
    {
        m_evidence = std::move(evidence);
        m_localProxyPorts = localProxyPorts;
        m_connectedAt = std::move(at);
    }
    // No connection is live: no evidence, no ports, no time it went live.
    void clearEvidence()
    {
        m_evidence.reset();
        m_localProxyPorts.reset();
        m_connectedAt.reset();
    }
    // `nodeId` moves to the front of the recent nodes.
    void markRecent(const QString &nodeId)
    {
        m_recentNodeIds.removeAll(nodeId);
        m_recentNodeIds.prepend(nodeId);
    }
    // Cancels the grant request of the attempt in flight, if any.
    void cancelConnect()
    {
        if (const auto cancellation = std::exchange(m_connectCancellation, {}))
            cancellation->cancel();
    }
    // Makes every attempt in flight find itself superseded.
    void supersede() { ++m_connectionGeneration; }
    // A new session starts with no connection history.
    void forgetRecentNodes() { m_recentNodeIds.clear(); }
    // At the end of a session: no node, and TUN mode (which belonged to the
    // session's elevated start) falls back to the mode before it.
    void reset();

signals:
    void changed();

private:
    int modeValue() const { return int(m_mode); }
    int phaseValue() const { return int(m_phase); }
    QString activeNodeId() const { return m_activeNode ? m_activeNode->id : QString(); }

    ConnectionMode m_mode = ConnectionMode::localProxy;
    ConnectionMode m_modeBeforeTunnel = ConnectionMode::localProxy;
    ConnectionPhase m_phase = ConnectionPhase::disconnected;
    std::optional<NodeEntry> m_activeNode;
    int m_connectionGeneration = 0;
    QList<QString> m_recentNodeIds;
    std::optional<ConnectionEvidence> m_evidence;
    std::optional<LocalProxyPorts> m_localProxyPorts;
    std::optional<QDateTime> m_connectedAt;
    bool m_switchingTunnel = false;
    std::optional<ConnectedXrayStats> m_stats;
    std::optional<int> m_statsGeneration;
    bool m_readingStats = false;
    std::shared_ptr<GrantCancellation> m_connectCancellation;
    SharedOperation<void> m_disconnecting;
    LeaseWatch m_leaseWatch;
    ReconnectSchedule m_reconnect;
};

} // namespace tavrin

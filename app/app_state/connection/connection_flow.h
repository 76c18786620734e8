#pragma once

#include "connection_state.h"

#include <app_state/flow_context.h>
#include <app_state/measurement/measurement_engine.h>
#include <app_state/measurement/measurement_state.h>
#include <app_state/session/catalog_state.h>
#include <app_state/session/routing_state.h>
#include <app_state/session/session_state.h>

#include <core/driver/desktop_xray.h>
#include <core/network/tun_guard.h>

#include <QCoroTask>
#include <QHash>

#include <memory>
#include <optional>

namespace tavrin {

// Connecting, staying connected and disconnecting: the candidate loop, the
// lease of a published connection and its exit check, the reconnect after a
// lost connection, the mode and TUN switch, the live statistics, and putting
// back the system proxy. It writes the connection concern; of the node tests
// it only marks failed nodes and stops an automatic run's tests.
class ConnectionFlow {
public:
    // The states read and written, the engine and the core driver must
    // outlive the flow.
    ConnectionFlow(const FlowContext &context, const SessionState &session, const CatalogState &catalog,
                   const RoutingState &routing, ConnectionState &connection, MeasurementState &measurements,
                   MeasurementEngine &engine, DesktopXray &core, std::shared_ptr<TunGuard> tunGuard);

    // Connects to `node`, unless a connection is up or being made.
    QCoro::Task<void> connect(NodeEntry node);
    // Tries `candidates` in order. A user's connect supersedes what came
    // before and stops at the first failure; an automatic run, which owns
    // generation `automaticAttempt` already, goes on past node failures and
    // reuses the grants its tests obtained while they have life left.
    QCoro::Task<void> _connectCandidates(QList<NodeEntry> candidates,
                                         std::optional<int> automaticAttempt = std::nullopt,
                                         QHash<QString, ProxyProfile> testedProfiles = {});
    // Nothing holds the connection and everything a connection needs is in
    // place; otherwise false, with the notice saying what is missing.
    bool _connectionReady();
    // The quota is left and the node can be connected to or tested at all.
    bool canConnectNode(const NodeEntry &node) const;
    // An attempt, a reconnect or a disconnect owns the connection.
    bool connecting() const;

    // Disconnects; callers joining a running disconnect share it.
    QCoro::Task<void> disconnect();
    // The modes this build can connect in.
    static QList<ConnectionMode> modes() { return DesktopXray::modes(); }
    // Chooses the mode of the next connection; ignored while one is up or
    // being made.
    void setMode(ConnectionMode mode);
    // The TUN switch can be flipped now.
    bool canSwitchWindowsTun() const;
    // Turns TUN on (checked, or after elevation) or off (disconnecting first).
    QCoro::Task<void> setWindowsTun(bool on);

    // The driver reported that the connection failed: reconnect a published
    // connection, fail anything else.
    void _handleCoreFailure(const QString &message);
    // The lease of generation `generation` lapsed: reconnect.
    QCoro::Task<void> _expireConnection(int generation);
    // Stops waiting for a reconnect; with `clearIntent` none is planned.
    void _cancelReconnect(bool clearIntent = false);
    // Drops the lease, its timers and its exit check.
    void _clearLease();

    // The live latency of the connection shown now, if fresh.
    std::optional<int> connectedLatencyMs() const;
    // Reads the connection's statistics in the background, failures shown.
    void _startStatsRead();

    // The settings page's action that clears this client's proxy: only
    // while no connection is up or being made. The notice is cleared, or
    // tells why the settings could not be put back.
    QCoro::Task<void> recoverSystemProxy();
    // Puts back the system proxy a run that ended without its clean-up left
    // switched; the notice tells what was put back, or why not. Never throws.
    QCoro::Task<void> recoverLeftoverProxy();

private:
    // One candidate: grant, driver, publication. True when the candidate
    // ended the run; otherwise the failure is in `failure`.
    QCoro::Task<bool> _connectCandidate(std::shared_ptr<ControllerApi> api, int generation, NodeEntry node,
                                        std::optional<ProxyProfile> tested, std::exception_ptr &failure);
    // Grants (unless `tested`), connects and verifies `node`, then publishes it.
    QCoro::Task<ConnectionEvidence> _attemptCandidate(std::shared_ptr<ControllerApi> api, int generation,
                                                      NodeEntry node, std::optional<ProxyProfile> tested,
                                                      std::shared_ptr<GrantCancellation> cancellation);
    // Shows `node` as the one being authorized, with no notice.
    void _beginCandidate(const NodeEntry &node);
    // Shows the driver's phases while `stillCurrent` holds.
    DesktopXray::PhaseReport _phaseReport(std::function<bool()> stillCurrent);
    // Makes the verified connection the one shown, remembers it for a
    // reconnect and starts watching its lease and statistics.
    void _publishConnection(const NodeEntry &node, const ProxyProfile &profile, ConnectionEvidence evidence,
                            int generation);
    // Forgets `cancellation` unless a newer attempt replaced it.
    void _releaseConnectCancellation(const std::shared_ptr<GrantCancellation> &cancellation);

    // Arms the expiry, the renewal (or its retry) and the exit check of the
    // lease that ends at `expiresAt`.
    void _watchLease(QDateTime expiresAt, int generation, bool retry = false);
    // Asks for a new grant before the lease ends; a grant for another exit,
    // or a failure, leaves the old lease and retries while time is left.
    QCoro::Task<void> _renewLease(QDateTime expiresAt, int generation);
    // The renewal wanted by `_renewLease` is still the one the connection needs.
    bool _renewalCurrent(const std::shared_ptr<ControllerApi> &api, int generation, const QDateTime &expiresAt) const;
    // The renewed grant still leads to the exit that was verified.
    bool _renewalMatches(const ProxyProfile &profile) const;
    // Verifies the exit; two failures in a row reconnect.
    QCoro::Task<void> _checkConnectedExit(int generation);
    // The published connection of `generation` is still up and not ending.
    bool _sameConnection(int generation) const;

    // Takes the connection down and plans a reconnect, unless it was
    // superseded meanwhile; a failed clean-up shows its reason instead.
    QCoro::Task<void> _disconnectAndReconnect(int generation, QString message);
    // `message` is the notice when reconnecting is not allowed; with
    // `keepNotice` it also stays in view while the next attempt waits.
    void _scheduleReconnect(const QString &message, bool keepNotice = false);
    // One reconnect attempt to the node of `intent`, looked up in a fresh
    // catalog when needed; retries what may pass later, fails the rest.
    QCoro::Task<void> _reconnect(ReconnectIntent intent, int generation);
    // The reconnect planned as `intent` is still wanted.
    bool _reconnectCurrent(const std::shared_ptr<ControllerApi> &api, const ReconnectIntent &intent,
                           int generation) const;
    // The catalog node the reconnect is for, if listed.
    std::optional<NodeEntry> _catalogNode(const QString &nodeId) const;
    // Ends the connection as failed with `message`; no reconnect follows.
    void _failConnection(const QString &message);

    // Samples the statistics of the connection shown, in the foreground.
    QCoro::Task<void> _readDesktopStats();
    // The connection the statistics were asked for is still the one shown.
    bool _statsCurrent(const QString &nodeId, int generation) const;

    // The shared disconnect, begun on the next turn of the event loop.
    QCoro::Task<void> _startDisconnect();
    // Stops the core (or an automatic run's tests) and shows the outcome;
    // throws when the clean-up failed.
    QCoro::Task<void> _disconnectCore();
    // Cancels the automatic run's tests, within 10 s.
    QCoro::Task<void> _stopAutomaticTests();
    // The steps of the TUN switch, after which the switch ends.
    QCoro::Task<void> _switchTunnel(bool on);

    const FlowContext &m_context;
    const SessionState &m_session;
    const CatalogState &m_catalog;
    const RoutingState &m_routing;
    ConnectionState &m_connection;
    MeasurementState &m_measurements;
    MeasurementEngine &m_engine;
    DesktopXray &m_core;
    std::shared_ptr<TunGuard> m_tunGuard;
};

} // namespace tavrin

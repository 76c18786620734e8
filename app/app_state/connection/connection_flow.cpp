// The connect flow: the candidate loop, one candidate's grant, driver and
// verification, and the publication of the connection that passed.
#include "connection_flow.h"

#include <model/failures/api_failure.h>
#include <model/failures/core_failure.h>
#include <model/failures/failure_text.h>
#include <model/texts/account_texts.h>
#include <model/texts/connection_texts.h>
#include <model/texts/core_texts.h>
#include <support/failure_as.h>

namespace tavrin {

namespace {

// A node failure marks the node: its exit could not be proven, or the
// controller says the node is gone or busy. Local failures never do.
bool isNodeFailure(const std::exception_ptr &failure)
{
    // A core failure counts only when it carries the exit flag: the one thrown for an unverified
    // exit does, a cancelled connect or a used-up quota does not.
    if (const auto *core = failureAs<CoreFailure>(failure))
        return core->exitFailure;
    const auto *api = failureAs<ApiFailure>(failure);
    // A controller failure without a status equals neither number, so it is not blamed on the
    // node.
    return api && (api->status == 404 || api->status == 409);
}

// A tested grant is reused only while it has some life left in it.
constexpr qint64 testedGrantMargin = 15;

} // namespace

ConnectionFlow::ConnectionFlow(const FlowContext &context, const SessionState &session, const CatalogState &catalog,
                               const RoutingState &routing, ConnectionState &connection, MeasurementState &measurements,
                               MeasurementEngine &engine, DesktopXray &core, std::shared_ptr<TunGuard> tunGuard)
    : m_context(context), m_session(session), m_catalog(catalog), m_routing(routing), m_connection(connection),
      m_measurements(measurements), m_engine(engine), m_core(core), m_tunGuard(std::move(tunGuard))
{
}

QCoro::Task<void> ConnectionFlow::connect(NodeEntry node)
{
    co_await _connectCandidates({std::move(node)});
}

bool ConnectionFlow::canConnectNode(const NodeEntry &node) const
{
    return !m_catalog.quotaUsedUp() && (node.canConnect || node.canTestDirect);
}

bool ConnectionFlow::connecting() const
{
    const int generation = m_connection.connectionGeneration();
    switch (m_connection.phase()) {
    case ConnectionPhase::authorizing:
    case ConnectionPhase::preparing:
    case ConnectionPhase::connecting:
    case ConnectionPhase::verifying:
    case ConnectionPhase::stopping:
        return true;
    default:
        // A reconnect that waits for its timer counts too, as long as it was planned for the
        // current generation.
        return m_connection.reconnect().generation == generation;
    }
}

bool ConnectionFlow::_connectionReady()
{
    // These refusals are silent, while the two below leave a notice that names the obstacle. The
    // device id checked here is dereferenced later in _attemptCandidate.
    if (m_context.disposed() || m_session.sessionBusy() || m_connection.switchingTunnel()
        || m_connection.disconnecting().isRunning() || connecting()
        || m_connection.phase() == ConnectionPhase::connected || !m_session.api() || !m_session.deviceId())
        return false;
    if (!modes().contains(m_connection.mode())) {
        m_context.setNotice(noNetworkCoreText());
        m_context.notify();
        return false;
    }
    if (m_routing.routingPolicyUnreadable()) {
        m_context.setNotice(routingUnreadableConnectText());
        m_context.notify();
        return false;
    }
    return true;
}

void ConnectionFlow::_beginCandidate(const NodeEntry &node)
{
    m_context.setNotice(std::nullopt);
    m_connection.setActiveNode(node);
    m_connection.clearEvidence();
    m_connection.setPhase(ConnectionPhase::authorizing);
    m_context.notify();
}

DesktopXray::PhaseReport ConnectionFlow::_phaseReport(std::function<bool()> stillCurrent)
{
    return [this, stillCurrent = std::move(stillCurrent)](ConnectionPhase phase) {
        // A report can arrive after the attempt was superseded; without this test it would
        // overwrite the phase of whatever owns the connection now.
        if (!stillCurrent())
            return;
        m_connection.setPhase(phase);
        m_context.notify();
    };
}

void ConnectionFlow::_releaseConnectCancellation(const std::shared_ptr<GrantCancellation> &cancellation)
{
    // Pointers are compared because a newer attempt may have stored its own cancellation here,
    // which must stay reachable for cancelConnect().
    if (m_connection.connectCancellation() == cancellation)
        m_connection.connectCancellation().reset();
}

QCoro::Task<void> ConnectionFlow::_connectCandidates(QList<NodeEntry> candidates, std::optional<int> automaticAttempt,
                                                     QHash<QString, ProxyProfile> testedProfiles)
{
    if (candidates.isEmpty())
        co_return;
    if (!automaticAttempt) {
        if (!_connectionReady())
            co_return;
        // Superseding comes before the generation is read below, so the guard belongs to this run.
        // An automatic run skips it, since it already owns the generation it passed in.
        m_connection.supersede();
    }
    const int generation = automaticAttempt.value_or(m_connection.connectionGeneration());
    const std::shared_ptr<ControllerApi> api = m_session.api();
    const AwaitGuard guard = m_context.connectionGuard(api, generation);
    int attempts = 0;
    std::exception_ptr lastFailure;
    for (const NodeEntry &node : candidates) {
        if (!guard.current()) {
            if (guard.alive())
                m_context.notify();
            co_return;
        }
        // Asked again for each candidate, as the quota may run out between attempts. The break
        // leaves the quota text as the failure, in place of the last node's.
        if (m_catalog.quotaUsedUp()) {
            lastFailure = std::make_exception_ptr(CoreFailure(quotaUsedUpText()));
            break;
        }
        if (!node.canConnect && !node.canTestDirect)
            continue;
        const auto tested = testedProfiles.find(node.id);
        std::optional<ProxyProfile> reusable;
        // The comparison is strict: at 12:00:00 a grant that ends at 12:00:15 is passed over and
        // one that ends at 12:00:16 is reused. Without a reusable grant, _attemptCandidate
        // requests a new one.
        if (tested != testedProfiles.end() && tested->expiresAt() > m_context.clock().now().addSecs(testedGrantMargin))
            reusable = *tested;
        std::exception_ptr failure;
        const bool finished = co_await _connectCandidate(api, generation, node, reusable, failure);
        if (finished || !guard.alive())
            co_return;
        ++attempts;
        lastFailure = failure;
        // In an automatic run a 404 or an unproven exit moves on to the next node, whereas a 500
        // or a local failure ends the loop.
        if (!automaticAttempt || !isNodeFailure(failure))
            break;
    }
    // When every node was skipped, a user's connect ends here without a notice, while an automatic
    // run goes on to say that no node can be connected to.
    if (!guard.current() || (!lastFailure && !automaticAttempt))
        co_return;
    QString text = lastFailure ? failureText(lastFailure) : noConnectableNodeText();
    if (automaticAttempt && attempts > 1)
        text = triedRoutesText(attempts, text);
    m_connection.setPhase(ConnectionPhase::failed);
    m_context.setNotice(text);
    m_context.notify();
}

// One candidate: grant, driver, publication. True when the candidate ended
// the run (published, superseded, or the session ended); otherwise the
// failure is in `failure` and the caller decides whether to go on.
QCoro::Task<bool> ConnectionFlow::_connectCandidate(std::shared_ptr<ControllerApi> api, int generation, NodeEntry node,
                                                    std::optional<ProxyProfile> tested, std::exception_ptr &failure)
{
    const AwaitGuard guard = m_context.connectionGuard(api, generation);
    const auto cancellation = GrantCancellation::create();
    // Stored before the attempt starts, so that cancelConnect(), called by a disconnect or a
    // driver failure, can reach the grant request.
    m_connection.connectCancellation() = cancellation;
    _beginCandidate(node);

    const auto outcome = co_await settle(_attemptCandidate(api, generation, node, tested, cancellation));
    // After the wait the flow itself may be gone, so this test must come before any member is
    // used.
    if (!guard.alive())
        co_return true;
    _releaseConnectCancellation(cancellation);
    // A superseded attempt reports itself finished, so its failure reaches neither the notice nor
    // the failed-node marks.
    if (!guard.current()) {
        m_context.notify();
        co_return true;
    }
    if (outcome.ok()) {
        m_context.notify();
        co_return true;
    }
    // Tested before the node is marked: a session that is no longer valid says nothing about the
    // node, and trying others would not help.
    if (FlowContext::invalidSession(outcome.failure())) {
        co_await m_context.sessionCalls.endSession(false, failureText(outcome.failure()));
        co_return true;
    }
    if (isNodeFailure(outcome.failure()))
        m_engine._recordMeasurementFailure(node.id, failureText(outcome.failure()));
    failure = outcome.failure();
    co_return false;
}

QCoro::Task<ConnectionEvidence> ConnectionFlow::_attemptCandidate(std::shared_ptr<ControllerApi> api, int generation,
                                                                  NodeEntry node, std::optional<ProxyProfile> tested,
                                                                  std::shared_ptr<GrantCancellation> cancellation)
{
    const AwaitGuard guard = m_context.connectionGuard(api, generation);
    std::optional<ProxyProfile> granted = std::move(tested);
    if (!granted) {
        auto fresh = co_await api->grant(node.id, *m_session.deviceId(), !node.canConnect, cancellation);
        granted = std::move(fresh);
    }
    const ProxyProfile profile = std::move(*granted);
    if (!guard.current())
        throw CoreFailure(connectCancelledText());
    auto evidence =
        co_await m_core.connect(profile, m_connection.mode(), _phaseReport([guard] { return guard.current(); }));
    // For a verified exit nothing is awaited between this test and _publishConnection, so a
    // superseded attempt cannot publish.
    if (!guard.current())
        throw CoreFailure(connectCancelledText());
    if (!evidence.verified()) {
        // The driver is already running here and has to be stopped before the failure is thrown.
        // The flag true makes this an exit failure, which lets an automatic run go on and a
        // reconnect try again.
        co_await m_core.stop();
        throw CoreFailure(exitUnverifiedText(), true);
    }
    _publishConnection(node, profile, evidence, generation);
    co_return evidence;
}

void ConnectionFlow::_publishConnection(const NodeEntry &node, const ProxyProfile &profile, ConnectionEvidence evidence,
                                        int generation)
{
    m_connection.setPhase(ConnectionPhase::connected);
    m_connection.setActiveNode(node);
    m_connection.publish(std::move(evidence), m_core.localProxyPorts(), m_context.clock().now().toLocalTime());
    // Drops a waiting reconnect but keeps the intent, which the next line replaces. The user, mode
    // and node remembered there are what a later reconnect is checked against.
    _cancelReconnect();
    m_connection.reconnect().intent = ReconnectIntent{m_session.username(), m_connection.mode(), node.id};
    m_connection.leaseWatch().lease = profile;
    m_connection.markRecent(node.id);
    _watchLease(profile.expiresAt(), generation);
    _startStatsRead();
}

} // namespace tavrin

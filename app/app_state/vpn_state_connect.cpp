/*
 * Turns candidate nodes into a connection: for each in order it obtains a grant, starts the core,
 * requires a verified exit and publishes the result. A manual connect passes a single node, while
 * the automatic run passes its ranking and its generation, and only that run may move on to the
 * next node. Guards tied to the generation and the API client are checked between the steps, so a
 * superseded attempt neither publishes nor reports phases. The readiness checks for a new
 * connection are here too.
 */
#include "vpn_state.h"

#include <model/account_quota.h>
#include <model/api_failure.h>
#include <model/core_failure.h>

namespace tavrin {

namespace {

// A node failure marks the node: its exit could not be proven, or the
// controller says the node is gone or busy. Local failures never do.
bool isNodeFailure(const std::exception_ptr &failure)
{
    // Rethrowing is the way to learn the type inside an exception_ptr. The pointer must not be
    // null, because rethrowing a null one is undefined.
    try {
        std::rethrow_exception(failure);
    } catch (const CoreFailure &core) {
        return core.exitFailure;
    } catch (const ApiFailure &api) {
        return api.status == 404 || api.status == 409;
    } catch (...) {
        return false;
    }
}

// A tested grant is reused only while it has some life left in it.
constexpr qint64 testedGrantMargin = 15;

} // namespace

QCoro::Task<void> VpnState::connect(NodeEntry node)
{
    // Leaving out the attempt number makes _connectCandidates do the readiness check itself and
    // stop after this node.
    co_await _connectCandidates({std::move(node)});
}

bool VpnState::_quotaExhausted() const
{
    return accountQuotaUsedUp(m_catalog.usage());
}

bool VpnState::canConnectNode(const NodeEntry &node) const
{
    return !_quotaExhausted() && (node.canConnect || node.canTestDirect);
}

bool VpnState::connecting() const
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
        // A reconnect noted for the current generation also counts as connecting, even if the
        // phase says otherwise. One left from an earlier generation does not: noted under 3 while
        // the current number is 4, it is ignored.
        return m_connection.reconnect().generation == generation;
    }
}

// Refuses silently when the state simply does not allow a connection, but sets a notice for the
// two causes the user has to be told about. Callers ask before supersede(), so a refusal leaves
// the current connection untouched.
bool VpnState::_connectionReady()
{
    if (m_disposed || m_session.sessionBusy() || m_connection.switchingTunnel()
        || m_connection.disconnecting().isRunning() || connecting()
        || m_connection.phase() == ConnectionPhase::connected || !m_session.api() || !m_session.deviceId())
        return false;
    if (!modes().contains(m_connection.mode())) {
        m_notice = QStringLiteral("当前安装包没有可用的本机网络核心");
        _notify();
        return false;
    }
    if (m_routing.routingPolicyUnreadable()) {
        m_notice = QStringLiteral("本机分流规则无法读取，请在「设置 → 分流白名单」重新保存后连接。");
        _notify();
        return false;
    }
    return true;
}

AwaitGuard VpnState::_connectionGuard(std::shared_ptr<ControllerApi> api, int generation)
{
    return AwaitGuard(this, [this, api = std::move(api), generation] {
        return m_connection.connectionGeneration() == generation && _current(api);
    });
}

void VpnState::_beginCandidate(const NodeEntry &node)
{
    m_notice.reset();
    m_connection.setActiveNode(node);
    // Evidence from an earlier node must go before the screen is notified, or it would appear
    // beside the new node.
    m_connection.clearEvidence();
    m_connection.setPhase(ConnectionPhase::authorizing);
    _notify();
}

DesktopXray::PhaseReport VpnState::_phaseReport(std::function<bool()> stillCurrent)
{
    // Phases reported by the driver after the attempt was superseded are dropped, so they cannot
    // overwrite the state of a newer one.
    return [this, stillCurrent = std::move(stillCurrent)](ConnectionPhase phase) {
        if (!stillCurrent())
            return;
        m_connection.setPhase(phase);
        _notify();
    };
}

void VpnState::_releaseConnectCancellation(const std::shared_ptr<GrantCancellation> &cancellation)
{
    // A newer attempt may have stored its own cancellation by now; only the one passed in is
    // released.
    if (m_connection.connectCancellation() == cancellation)
        m_connection.connectCancellation().reset();
}

void VpnState::_markNodeFailure(const QString &nodeId, const std::exception_ptr &failure)
{
    m_engine._recordMeasurementFailure(nodeId, failureText(failure));
}

QCoro::Task<void> VpnState::_connectCandidates(QList<NodeEntry> candidates, std::optional<int> automaticAttempt,
                                               QHash<QString, ProxyProfile> testedProfiles)
{
    if (candidates.isEmpty())
        co_return;
    // An automatic run has already passed the readiness check and superseded older attempts. Doing
    // so again would displace the very generation it runs under.
    if (!automaticAttempt) {
        if (!_connectionReady())
            co_return;
        m_connection.supersede();
    }
    const int generation = automaticAttempt.value_or(m_connection.connectionGeneration());
    const std::shared_ptr<ControllerApi> api = m_session.api();
    const AwaitGuard guard = _connectionGuard(api, generation);
    int attempts = 0;
    std::exception_ptr lastFailure;
    for (const NodeEntry &node : candidates) {
        if (!guard.current()) {
            if (guard.alive())
                _notify();
            co_return;
        }
        // Asked again for each candidate, since the usage may change during earlier attempts.
        // Breaking out, rather than returning, lets the failure be reported below.
        if (_quotaExhausted()) {
            lastFailure = std::make_exception_ptr(CoreFailure(QStringLiteral("本月账号额度已用完")));
            break;
        }
        // A skipped node is not counted as an attempt and leaves no failure behind.
        if (!node.canConnect && !node.canTestDirect)
            continue;
        const auto tested = testedProfiles.find(node.id);
        std::optional<ProxyProfile> reusable;
        // More than 15 s must remain: a grant with 16 s left is reused, while one with 15 s or
        // less is replaced by a new request.
        if (tested != testedProfiles.end() && tested->expiresAt() > m_clock.now().addSecs(testedGrantMargin))
            reusable = *tested;
        std::exception_ptr failure;
        const bool finished = co_await _connectCandidate(api, generation, node, reusable, failure);
        if (finished || !guard.alive())
            co_return;
        ++attempts;
        lastFailure = failure;
        // Another node is tried only in an automatic run and only after a node failure; a local
        // failure ends the run at once.
        if (!automaticAttempt || !isNodeFailure(failure))
            break;
    }
    // A manual connect to a node that was skipped ends without a message; an automatic run in
    // which every candidate was skipped still reports that no node can be connected.
    if (!guard.current() || (!lastFailure && !automaticAttempt))
        co_return;
    QString text = lastFailure ? failureText(lastFailure) : QStringLiteral("没有可连接的节点");
    // The count is added from the second attempt on, so after three failed nodes the notice gives
    // 3 and then the last failure.
    if (automaticAttempt && attempts > 1)
        text = QStringLiteral("已尝试 %1 条线路。").arg(attempts) + text;
    m_connection.setPhase(ConnectionPhase::failed);
    m_notice = text;
    _notify();
}

// One candidate: grant, driver, publication. True when the candidate ended
// the run (published, superseded, or the session ended); otherwise the
// failure is in `failure` and the caller decides whether to go on.
QCoro::Task<bool> VpnState::_connectCandidate(std::shared_ptr<ControllerApi> api, int generation, NodeEntry node,
                                              std::optional<ProxyProfile> tested, std::exception_ptr &failure)
{
    const AwaitGuard guard = _connectionGuard(api, generation);
    const auto cancellation = GrantCancellation::create();
    // Stored before the grant is requested, so that a disconnect can cancel the request while it
    // is pending.
    m_connection.connectCancellation() = cancellation;
    _beginCandidate(node);

    // Kept in a named local because the suspended coroutine reads its captures from the lambda
    // object. `guard` is captured by reference, so the attempt has to be awaited within this
    // function.
    auto attempt = [this, api, generation, node, tested, cancellation, &guard]() -> QCoro::Task<ConnectionEvidence> {
        ProxyProfile profile =
            tested ? *tested : co_await api->grant(node.id, *m_session.deviceId(), !node.canConnect, cancellation);
        // The grant may arrive after the attempt was superseded, and the core must not be started
        // then. This text is not shown, since the check after settle() returns before using the
        // failure.
        if (!guard.current())
            throw CoreFailure(QStringLiteral("连接操作已取消"));
        DesktopXray &driver = *m_core;
        auto evidence =
            co_await driver.connect(profile, m_connection.mode(), _phaseReport([&guard] { return guard.current(); }));
        if (!guard.current())
            throw CoreFailure(QStringLiteral("连接操作已取消"));
        // The core is running but its exit is unproven, so it is stopped before the failure is
        // raised. The `true` marks an exit failure, which isNodeFailure() turns into a mark on the
        // node and leave to try the next one.
        if (!evidence.verified()) {
            co_await driver.stop();
            throw CoreFailure(QStringLiteral("未能验证此节点的出口"), true);
        }
        _publishConnection(node, profile, evidence, generation);
        co_return evidence;
    };
    const auto outcome = co_await settle(attempt());
    if (!guard.alive())
        co_return true;
    _releaseConnectCancellation(cancellation);
    // Comes before the outcome is looked at: a superseded attempt ends the run without marking the
    // node or ending the session.
    if (!guard.current()) {
        _notify();
        co_return true;
    }
    if (outcome.ok()) {
        _notify();
        co_return true;
    }
    if (_invalidSession(outcome.failure())) {
        co_await _endSession(false, failureText(outcome.failure()));
        co_return true;
    }
    if (isNodeFailure(outcome.failure()))
        _markNodeFailure(node.id, outcome.failure());
    failure = outcome.failure();
    co_return false;
}

// Expects verified evidence and a generation that is still current; the caller checks both just
// before.
void VpnState::_publishConnection(const NodeEntry &node, const ProxyProfile &profile, ConnectionEvidence evidence,
                                  int generation)
{
    m_connection.setPhase(ConnectionPhase::connected);
    m_connection.setActiveNode(node);
    m_connection.publish(std::move(evidence), m_clock.now().toLocalTime());
    // The old reconnect is cancelled before the new intent is stored, so the cancelling cannot
    // affect the new one. The intent keeps the user, mode and node of this connection.
    _cancelReconnect();
    m_connection.reconnect().intent = ReconnectIntent{m_session.username(), m_connection.mode(), node.id};
    m_connection.leaseWatch().lease = profile;
    m_connection.markRecent(node.id);
    // The watch gets the expiry of the profile in use, which for a reused grant dates from the
    // test, and the generation this connection belongs to.
    _watchLease(profile.expiresAt(), generation);
    _startStatsRead();
}

} // namespace tavrin

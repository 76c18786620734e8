#include "vpn_state.h"

#include <model/core_failure.h>
#include <support/detached.h>
#include <support/race.h>

#include <QCoroTimer>

namespace tavrin {

namespace {

using namespace std::chrono_literals;

// How long a disconnect waits for the automatic run's tests to be gone.
constexpr Milliseconds automaticTestStopLimit = 10s;

} // namespace

QCoro::Task<void> VpnState::disconnect()
{
    _cancelReconnect(true);
    return m_connection.disconnecting().join([this] { return _startDisconnect(); });
}

// Every caller has the shared operation in hand before the clean-up begins,
// so the disconnect starts on the next turn of the event loop.
QCoro::Task<void> VpnState::_startDisconnect()
{
    const AwaitGuard guard(this, [] { return true; });
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!guard.alive())
        co_return;
    co_await _disconnectCore();
}

QCoro::Task<void> VpnState::_disconnectCore()
{
    const AwaitGuard guard(this, [] { return true; });
    // An automatic run that is still testing has no core of its own yet:
    // stopping it means stopping its tests.
    const bool testing = testingAutomatically();
    m_connection.supersede();
    m_connection.cancelConnect();
    if (const auto cancellations = m_measurements.automaticCancellations())
        cancellations->cancelAll();
    _clearLease();
    m_notice.reset();
    m_connection.setPhase(ConnectionPhase::stopping);
    _notify();

    const auto stopped = co_await settle(testing ? _stopAutomaticTests() : m_core->stop());
    if (!guard.alive())
        co_return;
    if (testing)
        _clearProbeProgress();
    m_connection.clearEvidence();
    if (stopped.ok()) {
        m_connection.setPhase(ConnectionPhase::disconnected);
        m_connection.setActiveNode(std::nullopt);
    } else {
        // The node whose clean-up failed stays marked; disconnecting again
        // retries the clean-up.
        m_connection.setPhase(ConnectionPhase::failed);
        m_notice = failureText(stopped.failure());
    }
    _notify();
    stopped.rethrow();
}

QCoro::Task<void> VpnState::_stopAutomaticTests()
{
    co_await withTimeout(m_clock, automaticTestStopLimit, m_engine.cancelAll(), [] {
        return std::make_exception_ptr(CoreFailure(QStringLiteral("无法确认测速已停止，请重试")));
    });
}

QList<ConnectionMode> VpnState::modes() const
{
    return DesktopXray::modes();
}

void VpnState::setMode(ConnectionMode mode)
{
    if (m_connection.phase() == ConnectionPhase::connected || connecting() || !modes().contains(mode))
        return;
    m_connection.setMode(mode);
    _notify();
}

bool VpnState::canSwitchWindowsTun() const
{
    return modes().contains(ConnectionMode::tunnel) && !m_connection.switchingTunnel() && !connecting()
        && (m_connection.mode() == ConnectionMode::tunnel || m_connection.phase() != ConnectionPhase::connected);
}

QCoro::Task<void> VpnState::setWindowsTun(bool on)
{
    if (!canSwitchWindowsTun() || on == (m_connection.mode() == ConnectionMode::tunnel))
        co_return;
    const AwaitGuard guard(this, [] { return true; });
    m_connection.setSwitchingTunnel(true);
    m_notice.reset();
    _notify();
    const auto tunGuard = m_dependencies.tunGuard;
    // Kept in a local: the coroutine's captures live in the lambda object.
    const auto steps = [this, on, tunGuard, &guard]() -> QCoro::Task<void> {
        if (on && tunGuard->isElevated()) {
            co_await tunGuard->checkPrerequisites();
            if (guard.alive() && !m_disposed && signedIn() && !m_session.sessionBusy())
                m_connection.enterTunnel();
        } else if (on) {
            const bool relaunched = co_await tunGuard->requestElevationForTun();
            if (guard.alive() && !relaunched)
                m_notice = QStringLiteral("已取消管理员权限申请，TUN 未开启");
        } else {
            if (m_connection.phase() != ConnectionPhase::disconnected)
                co_await disconnect();
            if (guard.alive())
                m_connection.leaveTunnel();
        }
    };
    auto switched = co_await settle(steps());
    if (!guard.alive())
        co_return;
    if (!switched.ok())
        m_notice = failureText(switched.failure());
    m_connection.setSwitchingTunnel(false);
    _notify();
}

} // namespace tavrin

// Disconnecting, and the choices that only hold between connections: the
// mode and the TUN switch.
#include "connection_flow.h"

#include <model/failures/core_failure.h>
#include <model/failures/failure_text.h>
#include <model/texts/connection_texts.h>
#include <model/texts/measurement_texts.h>
#include <support/detached.h>
#include <support/next_turn.h>
#include <support/race.h>

namespace tavrin {

namespace {

using namespace std::chrono_literals;

// How long a disconnect waits for the automatic run's tests to be gone.
constexpr Milliseconds automaticTestStopLimit = 10s;

} // namespace

QCoro::Task<void> ConnectionFlow::disconnect()
{
    _cancelReconnect(true);
    return m_connection.disconnecting().join([this] { return _startDisconnect(); });
}

// Every caller has the shared operation in hand before the clean-up begins,
// so the disconnect starts on the next turn of the event loop.
QCoro::Task<void> ConnectionFlow::_startDisconnect()
{
    const AwaitGuard guard = m_context.lifetimeGuard();
    co_await nextTurn();
    if (!guard.alive())
        co_return;
    co_await _disconnectCore();
}

QCoro::Task<void> ConnectionFlow::_disconnectCore()
{
    const AwaitGuard guard = m_context.lifetimeGuard();
    // An automatic run that is still testing has no core of its own yet:
    // stopping it means stopping its tests.
    const bool testing = m_measurements.testingIn(m_connection.connectionGeneration());
    m_connection.supersede();
    m_connection.cancelConnect();
    if (const auto cancellations = m_measurements.automaticCancellations())
        cancellations->cancelAll();
    _clearLease();
    m_context.setNotice(std::nullopt);
    m_connection.setPhase(ConnectionPhase::stopping);
    m_context.notify();

    const auto stopped = co_await settle(testing ? _stopAutomaticTests() : m_core.stop());
    if (!guard.alive())
        co_return;
    if (testing)
        m_measurements.clearProgress();
    m_connection.clearEvidence();
    if (stopped.ok()) {
        m_connection.setPhase(ConnectionPhase::disconnected);
        m_connection.setActiveNode(std::nullopt);
    } else {
        // The node whose clean-up failed stays marked; disconnecting again
        // retries the clean-up.
        m_connection.setPhase(ConnectionPhase::failed);
        m_context.setNotice(failureText(stopped.failure()));
    }
    m_context.notify();
    stopped.rethrow();
}

QCoro::Task<void> ConnectionFlow::_stopAutomaticTests()
{
    co_await withTimeout(m_context.clock(), automaticTestStopLimit, m_engine.cancelAll(),
                         [] { return std::make_exception_ptr(CoreFailure(automaticTestsUnstoppedText())); });
}

void ConnectionFlow::setMode(ConnectionMode mode)
{
    if (m_connection.phase() == ConnectionPhase::connected || connecting() || !modes().contains(mode))
        return;
    m_connection.setMode(mode);
    m_context.notify();
}

bool ConnectionFlow::canSwitchWindowsTun() const
{
    return modes().contains(ConnectionMode::tunnel) && !m_connection.switchingTunnel() && !connecting()
        && (m_connection.mode() == ConnectionMode::tunnel || m_connection.phase() != ConnectionPhase::connected);
}

QCoro::Task<void> ConnectionFlow::setWindowsTun(bool on)
{
    if (!canSwitchWindowsTun() || on == (m_connection.mode() == ConnectionMode::tunnel))
        co_return;
    const AwaitGuard guard = m_context.lifetimeGuard();
    m_connection.setSwitchingTunnel(true);
    m_context.setNotice(std::nullopt);
    m_context.notify();
    auto switched = co_await settle(_switchTunnel(on));
    if (!guard.alive())
        co_return;
    if (!switched.ok())
        m_context.setNotice(failureText(switched.failure()));
    m_connection.setSwitchingTunnel(false);
    m_context.notify();
}

QCoro::Task<void> ConnectionFlow::_switchTunnel(bool on)
{
    const AwaitGuard guard = m_context.lifetimeGuard();
    // Held by the frame: the checks may still run when the state is gone.
    const auto tunGuard = m_tunGuard;
    if (on && tunGuard->isElevated()) {
        co_await tunGuard->checkPrerequisites();
        if (guard.alive() && !m_context.disposed() && m_session.signedIn() && !m_session.sessionBusy())
            m_connection.enterTunnel();
    } else if (on) {
        const bool relaunched = co_await tunGuard->requestElevationForTun();
        if (guard.alive() && !relaunched)
            m_context.setNotice(tunElevationCancelledText());
    } else {
        if (m_connection.phase() != ConnectionPhase::disconnected)
            co_await disconnect();
        if (guard.alive())
            m_connection.leaveTunnel();
    }
}

} // namespace tavrin

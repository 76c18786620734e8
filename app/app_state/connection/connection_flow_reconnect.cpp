// Losing a connection and getting it back: the driver's failures, the
// disconnect before a reconnect, and the reconnect attempts on a schedule.
#include "connection_flow.h"

#include <model/failures/api_failure.h>
#include <model/failures/core_failure.h>
#include <model/failures/failure_text.h>
#include <model/texts/connection_texts.h>
#include <model/texts/core_texts.h>
#include <support/detached.h>
#include <support/failure_as.h>
#include <support/race.h>

namespace tavrin {

namespace {

using namespace std::chrono_literals;

constexpr Milliseconds catalogLookupLimit = 6s;

// Failures that a later attempt may well not meet again: the transport, a
// busy or failing controller, or a node whose exit could not be proven.
bool worthRetrying(const std::exception_ptr &failure)
{
    // No status, 409, 429 and 503 return true; 401, 403 and 404 return false. So a 404 marks the
    // node as failed in _connectCandidate and yet ends the reconnecting.
    if (const auto *api = failureAs<ApiFailure>(failure))
        return !api->status || *api->status == 409 || *api->status == 429 || *api->status >= 500;
    const auto *core = failureAs<CoreFailure>(failure);
    return core && core->exitFailure;
}

} // namespace

void ConnectionFlow::_cancelReconnect(bool clearIntent)
{
    m_connection.reconnect().cancel(clearIntent);
}

void ConnectionFlow::_failConnection(const QString &message)
{
    // With the intent cleared, _scheduleReconnect would refuse to plan another attempt until a new
    // connection is published.
    _cancelReconnect(true);
    m_connection.setPhase(ConnectionPhase::failed);
    m_context.setNotice(message);
    m_context.notify();
}

void ConnectionFlow::_handleCoreFailure(const QString &message)
{
    const ConnectionPhase phase = m_connection.phase();
    // While stopping, the disconnect under way shows its own outcome, and once disconnected there
    // is nothing left to fail.
    if (m_context.disposed() || m_session.sessionBusy() || phase == ConnectionPhase::stopping
        || phase == ConnectionPhase::disconnected)
        return;
    // This case is recognized by its text. It passes even while a reconnect waits, and ends in
    // failure below rather than in another attempt.
    const bool restoreFailed = message == coreEndedUnrestoredText();
    if (!restoreFailed && m_connection.reconnect().generation == m_connection.connectionGeneration())
        return;
    // Superseding first makes a running attempt's guards fail, so it cannot publish or report
    // after the state below was cleared.
    m_connection.supersede();
    m_connection.cancelConnect();
    _clearLease();
    m_connection.clearEvidence();
    // The phase read at the top decides: a failure while verifying fails the attempt, and one
    // after publication, with an intent, leads to a reconnect.
    if (phase != ConnectionPhase::connected || restoreFailed || !m_connection.reconnect().intent) {
        _failConnection(message);
        return;
    }
    _scheduleReconnect(message);
}

QCoro::Task<void> ConnectionFlow::_disconnectAndReconnect(int generation, QString message)
{
    if (m_context.disposed() || m_session.sessionBusy() || m_connection.disconnecting().isRunning()
        || m_connection.connectionGeneration() != generation || m_connection.phase() != ConnectionPhase::connected)
        co_return;
    const AwaitGuard guard = m_context.lifetimeGuard();
    // A copy from before the wait. If the user calls disconnect() meanwhile, that clears the
    // stored intent, the comparison at the end fails and nothing is scheduled.
    const auto intent = m_connection.reconnect().intent;
    // Joins the shared disconnect directly, since disconnect() would clear the intent needed
    // afterwards.
    const auto disconnected = co_await settle(m_connection.disconnecting().join([this] { return _startDisconnect(); }));
    if (!guard.alive())
        co_return;
    // A clean-up that failed leaves the connection failed with its reason;
    // scheduling first would leave the phase waiting for nothing.
    if (!disconnected.ok()) {
        _cancelReconnect(true);
        m_context.setNotice(failureText(disconnected.failure()));
        m_context.notify();
        co_return;
    }
    if (!m_context.disposed() && !m_session.sessionBusy() && intent && m_connection.reconnect().intent == intent)
        _scheduleReconnect(message);
}

void ConnectionFlow::_scheduleReconnect(const QString &message, bool keepNotice)
{
    ReconnectSchedule &schedule = m_connection.reconnect();
    const auto &intent = schedule.intent;
    // The intent must fit the present user and mode: one made in tunnel mode no longer counts once
    // the mode was changed.
    const bool allowed = !m_context.disposed() && !m_session.sessionBusy() && m_session.api() && m_session.signedIn()
        && intent && intent->username == m_session.username() && intent->mode == m_connection.mode()
        && !m_catalog.quotaUsedUp();
    if (!allowed) {
        _failConnection(message);
        return;
    }
    const int generation = m_connection.connectionGeneration();
    // With this set, connecting() stays true during the wait, and _handleCoreFailure ignores
    // ordinary driver failures of the same generation.
    schedule.generation = generation;
    m_connection.setPhase(ConnectionPhase::authorizing);
    m_context.setNotice(keepNotice ? std::optional(message) : std::nullopt);
    schedule.timer.release();
    const ReconnectIntent planned = *intent;
    schedule.timer = m_context.clock().singleShot(schedule.nextDelay(), [this, planned, generation] {
        // The slot is emptied before the attempt starts, which may schedule the next timer in it.
        m_connection.reconnect().timer.release();
        runDetached(_reconnect(planned, generation), m_context.failureRoute());
    });
    m_context.notify();
}

QCoro::Task<void> ConnectionFlow::_reconnect(ReconnectIntent intent, int generation)
{
    const std::shared_ptr<ControllerApi> api = m_session.api();
    const AwaitGuard guard =
        m_context.guardWhile([this, api, intent, generation] { return _reconnectCurrent(api, intent, generation); });
    if (!guard.current() || !api || !m_session.deviceId())
        co_return;
    std::optional<NodeEntry> node = _catalogNode(intent.nodeId);
    // The catalog at hand is enough when it lists the node as usable; only otherwise is a fresh
    // one awaited, for at most 6 s.
    if (!node || !canConnectNode(*node)) {
        auto refreshed = co_await settle(
            withTimeout(m_context.clock(), catalogLookupLimit, m_context.sessionCalls.requestCatalog(api), [] {
                return std::make_exception_ptr(std::runtime_error("the catalog did not arrive in time"));
            }));
        if (!guard.current())
            co_return;
        if (!refreshed.ok()) {
            if (FlowContext::invalidSession(refreshed.failure()))
                co_await m_context.sessionCalls.endSession(false, failureText(refreshed.failure()));
            else
                _scheduleReconnect(originalNodeUnknownText(), true);
            co_return;
        }
        node = _catalogNode(intent.nodeId);
    }
    // Lasting obstacles end the reconnecting here. A node that is listed and not denied but cannot
    // be used just now waits for another attempt below.
    if (!node || node->authorization == QLatin1String("denied") || m_catalog.quotaUsedUp()
        || !modes().contains(m_connection.mode())) {
        _failConnection(originalNodeGoneText());
        co_return;
    }
    if (!canConnectNode(*node)) {
        _scheduleReconnect(originalNodeUnavailableText(), true);
        co_return;
    }
    std::exception_ptr failure;
    // No tested grant is passed, so the attempt asks for a new one. True means it was published,
    // superseded or ended the session, and there is nothing left to schedule.
    const bool finished = co_await _connectCandidate(api, generation, *node, std::nullopt, failure);
    if (finished || !guard.current())
        co_return;
    // A failed attempt says why while the next one waits; a lost connection
    // only shows that it is reconnecting.
    if (worthRetrying(failure))
        _scheduleReconnect(reconnectFailedText(failureText(failure)), true);
    else
        _failConnection(failureText(failure));
}

bool ConnectionFlow::_reconnectCurrent(const std::shared_ptr<ControllerApi> &api, const ReconnectIntent &intent,
                                       int generation) const
{
    return m_context.connectionCurrent(api, generation) && m_connection.reconnect().intent == intent
        && m_session.username() == intent.username && m_connection.mode() == intent.mode;
}

std::optional<NodeEntry> ConnectionFlow::_catalogNode(const QString &nodeId) const
{
    // Returned as a copy, so it outlives a catalog that is replaced during the next wait.
    for (const NodeEntry &node : m_catalog.nodes()) {
        if (node.id == nodeId)
            return node;
    }
    return std::nullopt;
}

} // namespace tavrin

/*
 * Brings a dropped connection back to the node it was using, or settles it as failed with a
 * reason. A core failure or a forced disconnect leads to _scheduleReconnect, which arms one timer;
 * the timer runs _reconnect, which ends in a connection, a further schedule or _failConnection.
 * The reconnect intent (node, user, mode) and the connection generation tie these steps together.
 * Both are captured when an attempt is planned and compared again after its waits, so an attempt
 * whose connection, mode or user has changed meanwhile stops without touching the state.
 */
#include "vpn_state.h"

#include <model/api_failure.h>
#include <model/core_failure.h>
#include <support/detached.h>
#include <support/race.h>

namespace tavrin {

namespace {

using namespace std::chrono_literals;

// Bounds the catalog refresh inside one attempt; running out is handled like a fetch that failed.
constexpr Milliseconds catalogLookupLimit = 6s;

// Failures that a later attempt may well not meet again: the transport, a
// busy or failing controller, or a node whose exit could not be proven.
bool worthRetrying(const std::exception_ptr &failure)
{
    // Rethrowing is how the type behind the pointer is found, so `failure` must not be null.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiFailure &api) {
        // No status means that no HTTP answer came. With one, 409, 429 and 503 are retried, while
        // 403 or 404 ends the reconnecting.
        return !api.status || *api.status == 409 || *api.status == 429 || *api.status >= 500;
    } catch (const CoreFailure &core) {
        // A refused configuration or a missing file would fail the same way again, so of the
        // core's failures just the exit check is retried.
        return core.exitFailure;
    } catch (...) {
        return false;
    }
}

} // namespace

void VpnState::_cancelReconnect(bool clearIntent)
{
    m_connection.reconnect().cancel(clearIntent);
}

void VpnState::_failConnection(const QString &message)
{
    // The pending timer goes before the phase changes, and the notification comes last so that
    // listeners read the failed phase together with its message.
    _cancelReconnect(true);
    m_connection.setPhase(ConnectionPhase::failed);
    m_notice = message;
    _notify();
}

void VpnState::_handleCoreFailure(const QString &message)
{
    // The phase as it was before the teardown below decides between reconnecting and failing.
    const ConnectionPhase phase = m_connection.phase();
    if (m_disposed || m_session.sessionBusy() || phase == ConnectionPhase::stopping
        || phase == ConnectionPhase::disconnected)
        return;
    // Recognised by its wording, so the core's text for a network that could not be restored has
    // to keep this phrase. Such a failure gets past the check for a planned reconnect and is not
    // retried.
    const bool restoreFailed = message.contains(QStringLiteral("网络恢复失败"));
    // A reconnect is already planned for this generation; a late report about the same loss must
    // not restart it.
    if (!restoreFailed && m_connection.reconnect().generation == m_connection.connectionGeneration())
        return;
    // The teardown comes before _scheduleReconnect, which records the generation it finds at that
    // moment.
    m_connection.supersede();
    m_connection.cancelConnect();
    _clearLease();
    m_connection.clearEvidence();
    // Only the loss of an established connection is retried; one that failed while still being
    // made is reported at once.
    if (phase != ConnectionPhase::connected || restoreFailed || !m_connection.reconnect().intent) {
        _failConnection(message);
        return;
    }
    _scheduleReconnect(message);
}

QCoro::Task<void> VpnState::_disconnectAndReconnect(int generation, QString message)
{
    // `generation` is the connection the caller meant; if another has taken its place, that one is
    // left alone.
    if (m_disposed || m_session.sessionBusy() || m_connection.disconnecting().isRunning()
        || m_connection.connectionGeneration() != generation || m_connection.phase() != ConnectionPhase::connected)
        co_return;
    const AwaitGuard guard(this, [] { return true; });
    // Copied before the wait, so that a reconnect is planned afterwards only if the intent is
    // still there and unchanged.
    const auto intent = m_connection.reconnect().intent;
    const auto disconnected = co_await settle(m_connection.disconnecting().join([this] { return _startDisconnect(); }));
    if (!guard.alive())
        co_return;
    // A clean-up that failed leaves the connection failed with its reason;
    // scheduling first would leave the phase waiting for nothing.
    if (!disconnected.ok()) {
        _cancelReconnect(true);
        m_notice = failureText(disconnected.failure());
        _notify();
        co_return;
    }
    if (!m_disposed && !m_session.sessionBusy() && intent && m_connection.reconnect().intent == intent)
        _scheduleReconnect(message);
}

void VpnState::_scheduleReconnect(const QString &message, bool keepNotice)
{
    ReconnectSchedule &schedule = m_connection.reconnect();
    const auto &intent = schedule.intent;
    // Checked at every scheduling, because the user, the mode or the quota may have changed since
    // the intent was recorded. If any condition fails, `message` becomes the reason shown with the
    // failed phase.
    const bool allowed = !m_disposed && !m_session.sessionBusy() && m_session.api() && m_session.signedIn() && intent
        && intent->username == m_session.username() && intent->mode == m_connection.mode() && !_quotaExhausted();
    if (!allowed) {
        _failConnection(message);
        return;
    }
    const int generation = m_connection.connectionGeneration();
    schedule.generation = generation;
    m_connection.setPhase(ConnectionPhase::authorizing);
    // Without keepNotice the message serves just the refusal above, and the user sees the phase
    // alone.
    m_notice = keepNotice ? std::optional(message) : std::nullopt;
    schedule.timer.release();
    // A copy, since `intent` refers into the schedule, which can change before the timer fires.
    const ReconnectIntent planned = *intent;
    schedule.timer = m_clock.singleShot(schedule.nextDelay(), [this, planned, generation] {
        m_connection.reconnect().timer.release();
        runDetached(_reconnect(planned, generation), [this](std::exception_ptr failure) { showFailure(failure); });
    });
    _notify();
}

QCoro::Task<void> VpnState::_reconnect(ReconnectIntent intent, int generation)
{
    const std::shared_ptr<ControllerApi> api = m_session.api();
    // Everything compared here is captured by value, so the attempt is measured against the state
    // it was planned for.
    const AwaitGuard guard(this, [this, intent, generation, api] {
        return _current(api) && m_connection.connectionGeneration() == generation
            && m_connection.reconnect().intent == intent && m_session.username() == intent.username
            && m_connection.mode() == intent.mode;
    });
    if (!guard.current() || !api || !m_session.deviceId())
        co_return;
    // Returns a copy of the entry, which stays valid when a refresh replaces the node list during
    // a wait.
    const auto findNode = [this, &intent]() -> std::optional<NodeEntry> {
        for (const NodeEntry &node : m_catalog.nodes()) {
            if (node.id == intent.nodeId)
                return node;
        }
        return std::nullopt;
    };
    std::optional<NodeEntry> node = findNode();
    // The catalog at hand is enough when the node can be connected to; otherwise it may be stale,
    // so it is fetched once before judging the node.
    if (!node || !canConnectNode(*node)) {
        auto refreshed = co_await settle(withTimeout(m_clock, catalogLookupLimit, _requestCatalog(api), [] {
            return std::make_exception_ptr(std::runtime_error("the catalog did not arrive in time"));
        }));
        if (!guard.current())
            co_return;
        if (!refreshed.ok()) {
            // A session the controller no longer accepts ends here without a revocation; other
            // failures, the time limit included, lead to a new attempt.
            if (_invalidSession(refreshed.failure()))
                co_await _endSession(false, failureText(refreshed.failure()));
            else
                _scheduleReconnect(QStringLiteral("暂时无法取得原节点状态"), true);
            co_return;
        }
        node = findNode();
    }
    // These conditions end the reconnecting for good, whereas a node that is merely not
    // connectable at the moment gets another attempt below.
    if (!node || node->authorization == QLatin1String("denied") || _quotaExhausted()
        || !modes().contains(m_connection.mode())) {
        _failConnection(QStringLiteral("原节点已不再可连接，请重新选择节点"));
        co_return;
    }
    if (!canConnectNode(*node)) {
        _scheduleReconnect(QStringLiteral("原节点暂时不可连接"), true);
        co_return;
    }
    std::exception_ptr failure;
    const bool finished = co_await _connectCandidate(api, generation, *node, std::nullopt, failure);
    // An overtaken attempt must neither schedule nor mark the connection failed, as the phase now
    // belongs to something else. Past this point `failure` has to be set, because worthRetrying
    // rethrows it.
    if (finished || !guard.current())
        co_return;
    // A failed attempt says why while the next one waits; a lost connection
    // only shows that it is reconnecting.
    if (worthRetrying(failure))
        _scheduleReconnect(QStringLiteral("自动重连未成功。") + failureText(failure), true);
    else
        _failConnection(failureText(failure));
}

} // namespace tavrin

// The lease of a published connection: its expiry, its renewal before it
// ends, and the exit check every 30 seconds while it holds.
#include "connection_flow.h"

#include <model/failures/api_failure.h>
#include <model/failures/failure_text.h>
#include <model/texts/connection_texts.h>
#include <support/detached.h>
#include <support/failure_as.h>
#include <support/ip_address.h>

namespace tavrin {

namespace {

using namespace std::chrono_literals;

constexpr Milliseconds renewalLead = 120s;
constexpr Milliseconds renewalRetry = 20s;
constexpr Milliseconds exitCheckPeriod = 30s;

// The HTTP status a controller failure received; none for any other failure.
std::optional<int> statusOf(const std::exception_ptr &failure)
{
    const auto *api = failureAs<ApiFailure>(failure);
    return api ? api->status : std::nullopt;
}

} // namespace

void ConnectionFlow::_watchLease(QDateTime expiresAt, int generation, bool retry)
{
    LeaseWatch &watch = m_connection.leaseWatch();
    watch.leaseExpiryTimer.release();
    watch.leaseRenewalTimer.release();
    // _renewalCurrent compares against this value, so a renewal begun for an older expiry drops
    // out once a new one is set.
    watch.leaseExpiresAt = expiresAt;

    const Milliseconds remaining{m_context.clock().now().msecsTo(expiresAt)};
    const auto route = m_context.failureRoute();
    // A lease already past its end gives a negative remainder; the wait is then raised to 0 and
    // the expiry follows without delay.
    watch.leaseExpiryTimer =
        m_context.clock().singleShot(std::max(remaining, Milliseconds{0}),
                                     [this, generation, route] { runDetached(_expireConnection(generation), route); });
    // With 300 s left the renewal runs after 180 s; a failed one is tried again after 20 s. A
    // retry with exactly 20 s left is not armed, because 20 < 20 fails below, and only the expiry
    // remains.
    const Milliseconds delay = retry ? renewalRetry : std::max(remaining - renewalLead, Milliseconds{0});
    if (delay < remaining) {
        watch.leaseRenewalTimer = m_context.clock().singleShot(
            delay, [this, expiresAt, generation, route] { runDetached(_renewLease(expiresAt, generation), route); });
    }
    // A renewal keeps the running check and its count of failures.
    if (!watch.exitCheckTimer) {
        // The callback keeps the generation it was armed with, so the timer has to be cleared with
        // the old connection: one left over would fail _sameConnection on every tick and check
        // nothing.
        watch.exitCheckTimer = m_context.clock().periodic(
            exitCheckPeriod, [this, generation, route] { runDetached(_checkConnectedExit(generation), route); });
    }
}

QCoro::Task<void> ConnectionFlow::_renewLease(QDateTime expiresAt, int generation)
{
    const std::shared_ptr<ControllerApi> api = m_session.api();
    const AwaitGuard guard = m_context.guardWhile(
        [this, api, generation, expiresAt] { return _renewalCurrent(api, generation, expiresAt); });
    LeaseWatch &watch = m_connection.leaseWatch();
    const auto node = m_connection.activeNode();
    if (!guard.current() || !api || !node || !m_session.deviceId() || watch.renewCancellation)
        co_return;
    if (expiresAt <= m_context.clock().now()) {
        co_await _expireConnection(generation);
        co_return;
    }
    const auto cancellation = GrantCancellation::create();
    watch.renewCancellation = cancellation;
    auto granted = co_await settle(api->grant(node->id, *m_session.deviceId(), !node->canConnect, cancellation));
    if (!guard.alive())
        co_return;
    // The lease may have been cleared and a newer renewal started during the wait; only this
    // call's own cancellation is removed.
    if (watch.renewCancellation == cancellation)
        watch.renewCancellation.reset();
    if (!guard.current())
        co_return;
    // The clock is read again because the request itself took time. A grant that arrives after the
    // old lease ended is not used; the connection expires instead.
    if (expiresAt <= m_context.clock().now()) {
        co_await _expireConnection(generation);
        co_return;
    }
    if (granted.ok()) {
        const ProxyProfile &renewed = granted.value();
        // A grant that ends no later than the present one, or leads to another exit, is dropped
        // and falls through to the retry at the end.
        if (renewed.expiresAt() > expiresAt && _renewalMatches(renewed) && watch.lease) {
            watch.lease = renewed;
            _watchLease(renewed.expiresAt(), generation);
            co_return;
        }
    } else if (FlowContext::invalidSession(granted.failure())) {
        co_await m_context.sessionCalls.endSession(false, failureText(granted.failure()));
        // A failure without a status equals neither 403 nor 404 and goes to the retry, as a 409 or
        // 500 does.
        co_return;
    } else if (const auto status = statusOf(granted.failure()); status == 403 || status == 404) {
        // The node is no longer granted: the connection ends here, and the
        // controller's words say why.
        const auto disconnected = co_await settle(disconnect());
        if (!guard.alive())
            co_return;
        // Set only after the disconnect, which clears the notice as it starts. If the disconnect
        // failed, its own reason is left in view.
        if (disconnected.ok() && m_context.sessionCurrent(api))
            m_context.setNotice(failureText(granted.failure()));
        m_context.notify();
        co_return;
    }
    // The old lease stays in force; try again while time is left.
    _watchLease(expiresAt, generation, true);
}

bool ConnectionFlow::_renewalCurrent(const std::shared_ptr<ControllerApi> &api, int generation,
                                     const QDateTime &expiresAt) const
{
    return m_context.connectionCurrent(api, generation) && m_connection.phase() == ConnectionPhase::connected
        && m_connection.leaseWatch().leaseExpiresAt == expiresAt;
}

bool ConnectionFlow::_renewalMatches(const ProxyProfile &profile) const
{
    const auto &evidence = m_connection.evidence();
    const auto &lease = m_connection.leaseWatch().lease;
    if (!evidence || !evidence->verified())
        return false;
    if (lease && !lease->sameConnectionAs(profile))
        return false;
    // A grant that names neither an address nor a country offers nothing to compare with the
    // verified exit, so it is refused.
    if (!profile.expectedEgressIp() && !profile.expectedCountryCode())
        return false;
    if (profile.expectedEgressIp()) {
        // Both sides are parsed and compared as addresses rather than as text; an expected address
        // that does not parse counts as a mismatch.
        const auto expected = IpAddress::parse(*profile.expectedEgressIp());
        if (!expected || expected != IpAddress::parse(evidence->exitAddress()))
            return false;
    }
    return !profile.expectedCountryCode() || *profile.expectedCountryCode() == evidence->exitCountry();
}

QCoro::Task<void> ConnectionFlow::_expireConnection(int generation)
{
    co_await _disconnectAndReconnect(generation, leaseEndedText());
}

QCoro::Task<void> ConnectionFlow::_checkConnectedExit(int generation)
{
    LeaseWatch &watch = m_connection.leaseWatch();
    // A check may outlast the 30 s period; a tick that finds one running for this generation is
    // skipped. _sameConnection also ensures that there is a lease to dereference below.
    if (!_sameConnection(generation) || watch.exitCheckGeneration == generation)
        co_return;
    const AwaitGuard guard = m_context.guardWhile([this, generation] { return _sameConnection(generation); });
    watch.exitCheckGeneration = generation;
    const auto checked = co_await settle(m_core.verifyConnectedExit(*watch.lease));
    if (!guard.alive())
        co_return;
    if (watch.exitCheckGeneration == generation)
        watch.exitCheckGeneration.reset();
    if (!guard.current())
        co_return;
    // One success resets the count: fail, pass, fail leaves 1 and the connection stays, while
    // fail, fail gives 2 and reconnects.
    watch.exitCheckFailures = checked.ok() ? 0 : watch.exitCheckFailures + 1;
    if (watch.exitCheckFailures > 1)
        co_await _disconnectAndReconnect(generation, exitCheckFailedTwiceText());
}

bool ConnectionFlow::_sameConnection(int generation) const
{
    return m_connection.leaseWatch().lease && !m_context.disposed() && !m_session.sessionBusy()
        && m_connection.connectionGeneration() == generation && m_connection.phase() == ConnectionPhase::connected
        && !m_connection.disconnecting().isRunning();
}

void ConnectionFlow::_clearLease()
{
    m_connection.leaseWatch().clear();
}

} // namespace tavrin

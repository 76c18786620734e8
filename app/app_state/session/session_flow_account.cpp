// The settings page's operations: changing the password, handing a
// subscription link to the screen's copy action, and the routing policy.
#include "session_flow.h"

#include <model/failures/failure_text.h>
#include <model/texts/account_texts.h>
#include <model/texts/routing_texts.h>

namespace tavrin {

QCoro::Task<void> SessionFlow::changePassword(QString current, QString next)
{
    const auto client = m_session.api();
    if (!client || m_session.sessionBusy() || m_context.disposed())
        throw ApiFailure(passwordChangeUnavailableText());
    const AwaitGuard guard = m_context.sessionGuard(client);
    const auto changed = co_await settle(client->changePassword(current, next));
    // The dialog shows the failure whatever else happens.
    if (guard.current() && FlowContext::invalidSession(changed.failure()))
        co_await _endSession(false, failureText(changed.failure()));
    changed.rethrow();
}

QCoro::Task<bool> SessionFlow::copySubscriptionLink(CopyAction copy, SubscriptionFormat format)
{
    const auto client = m_session.api();
    if (!client || m_session.sessionBusy() || m_session.copyingSubscription())
        co_return false;
    const AwaitGuard guard = m_context.sessionGuard(client);
    m_session.setCopying(format);
    m_context.setNotice(std::nullopt);
    m_context.notify();

    auto copied = co_await settle(copyLink(client, std::move(copy), format));
    if (!guard.alive())
        co_return false;
    m_session.setCopying(std::nullopt);
    if (!copied.ok() && guard.current()) {
        if (FlowContext::invalidSession(copied.failure())) {
            co_await _endSession(false, failureText(copied.failure()));
            co_return false;
        }
        m_context.setNotice(failureText(copied.failure()));
    }
    m_context.notify();
    co_return copied.ok() && copied.value();
}

// Fetches the link and hands it to `copy` while the session still holds;
// true when it was copied.
QCoro::Task<bool> SessionFlow::copyLink(std::shared_ptr<ControllerApi> client, CopyAction copy,
                                        SubscriptionFormat format)
{
    const AwaitGuard guard =
        m_context.guardWhile([this, client] { return m_context.sessionCurrent(client) && client->session(); });
    const QString link = co_await client->subscriptionLink(format);
    if (!guard.current())
        co_return false;
    co_await copy(link);
    co_return true;
}

// An unreadable policy is not reported now; the settings page shows it and
// connecting is refused until a policy is saved.
QCoro::Task<void> SessionFlow::adoptStoredRoutingPolicy()
{
    const AwaitGuard guard = m_context.lifetimeGuard();
    auto loaded = co_await settle(m_sources.routingPolicyLoader());
    if (!guard.alive())
        co_return;
    if (loaded.ok())
        m_routing.adopt(loaded.value());
    else
        m_routing.markUnreadable();
}

QCoro::Task<void> SessionFlow::saveRoutingPolicy(RoutingPolicy policy)
{
    if (m_routing.savingRoutingPolicy())
        co_return;
    const AwaitGuard guard = m_context.lifetimeGuard();
    m_routing.setSaving(true);
    m_context.notify();
    const auto saved = co_await settle(m_sources.routingPolicyWriter(policy));
    if (!guard.alive())
        co_return;
    m_routing.setSaving(false);
    if (saved.ok())
        m_routing.adopt(policy);
    m_context.notify();
    saved.rethrow();
}

QCoro::Task<void> SessionFlow::setRoutingPreset(RoutingPreset preset)
{
    const AwaitGuard guard = m_context.lifetimeGuard();
    const auto saved = co_await settle(saveRoutingPolicy(m_routing.routingPolicy().withPreset(preset)));
    if (saved.ok() || !guard.alive())
        co_return;
    m_context.setNotice(routingModeNotSavedText());
    m_context.notify();
}

} // namespace tavrin

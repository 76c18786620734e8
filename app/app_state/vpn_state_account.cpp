// The account operations of the settings page: changing the password and
// handing a subscription link to the screen's copy action.
#include "vpn_state.h"

namespace tavrin {

QCoro::Task<void> VpnState::changePassword(QString current, QString next)
{
    const auto client = m_session.api();
    if (!client || m_session.sessionBusy() || m_disposed)
        throw ApiFailure(QStringLiteral("当前无法修改密码，请登录后重试"));
    const AwaitGuard guard = _sessionGuard(client);
    const auto changed = co_await settle(client->changePassword(current, next));
    // The dialog shows the failure whatever else happens.
    if (guard.current() && _invalidSession(changed.failure()))
        co_await _endSession(false, failureText(changed.failure()));
    changed.rethrow();
}

QCoro::Task<bool> VpnState::copySubscriptionLink(CopyAction copy, SubscriptionFormat format)
{
    const auto client = m_session.api();
    if (!client || m_session.sessionBusy() || m_session.copyingSubscription())
        co_return false;
    const AwaitGuard guard = _sessionGuard(client);
    m_session.setCopying(format);
    m_notice.reset();
    _notify();

    auto copied = co_await settle(copyLink(client, std::move(copy), format));
    if (!guard.alive())
        co_return false;
    m_session.setCopying(std::nullopt);
    if (!copied.ok() && guard.current()) {
        if (_invalidSession(copied.failure())) {
            co_await _endSession(false, failureText(copied.failure()));
            co_return false;
        }
        m_notice = failureText(copied.failure());
    }
    _notify();
    co_return copied.ok() && copied.value();
}

// Fetches the link and hands it to `copy` while the session still holds;
// true when it was copied.
QCoro::Task<bool> VpnState::copyLink(std::shared_ptr<ControllerApi> client, CopyAction copy, SubscriptionFormat format)
{
    const AwaitGuard guard(this, [this, client] {
        return !m_disposed && m_session.api() == client && !m_session.sessionBusy() && client->session();
    });
    const QString link = co_await client->subscriptionLink(format);
    if (!guard.current())
        co_return false;
    co_await copy(link);
    co_return true;
}

} // namespace tavrin

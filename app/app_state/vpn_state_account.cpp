// The account operations of the settings page: changing the password and
// handing a subscription link to the screen's copy action.
#include "vpn_state.h"

namespace tavrin {

QCoro::Task<void> VpnState::changePassword(QString current, QString next)
{
    if (!api || sessionBusy || disposed)
        throw ApiFailure(QStringLiteral("当前无法修改密码，请登录后重试"));
    QPointer<VpnState> self(this);
    const auto client = api;
    std::exception_ptr failure;
    try {
        co_await client->changePassword(current, next);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // The dialog shows the failure whatever else happens.
    if (self && _current(client) && _invalidSession(failure))
        co_await _endSession(false, failureText(failure));
    std::rethrow_exception(failure);
}

QCoro::Task<bool> VpnState::copySubscriptionLink(CopyAction copy, SubscriptionFormat format)
{
    if (!api || sessionBusy || copyingSubscription)
        co_return false;
    QPointer<VpnState> self(this);
    const auto client = api;
    copyingSubscription = format;
    notice.reset();
    _notify();

    bool copied = false;
    std::exception_ptr failure;
    try {
        const QString link = co_await client->subscriptionLink(format);
        if (self && !disposed && api == client && !sessionBusy && client->session()) {
            co_await copy(link);
            copied = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure && api == client && !sessionBusy) {
        if (_invalidSession(failure)) {
            copyingSubscription.reset();
            co_await _endSession(false, failureText(failure));
            if (!self)
                co_return false;
        } else {
            notice = failureText(failure);
        }
    }
    copyingSubscription.reset();
    _notify();
    co_return copied;
}

} // namespace tavrin

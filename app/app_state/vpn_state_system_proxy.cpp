// Putting back the Windows proxy settings this client switched: when the
// user asks for it, and at start-up after a run that ended without its
// clean-up (its core died with it, so the port it pointed at is dead).
#include "vpn_state.h"

namespace tavrin {

namespace {

const QString leftoverRestoredText = QStringLiteral("已恢复上次异常退出前的系统代理设置");

} // namespace

QCoro::Task<void> VpnState::recoverSystemProxy()
{
    // Only between connections: no connection is up and none is being made
    // or waiting for a reconnect.
    if (m_disposed || m_connection.phase() == ConnectionPhase::connected || connecting())
        co_return;
    const AwaitGuard guard(this, [this] { return !m_disposed; });
    const auto recovered = co_await settle(core().recoverProxy());
    if (!guard.current())
        co_return;
    if (recovered.ok())
        m_notice.reset();
    else
        m_notice = failureText(recovered.failure());
    _notify();
}

QCoro::Task<void> VpnState::recoverLeftoverProxy()
{
    const AwaitGuard guard(this, [this] { return !m_disposed; });
    auto recovered = co_await settle(core().recoverLeftoverProxy());
    if (!guard.current())
        co_return;
    if (!recovered.ok())
        m_notice = failureText(recovered.failure());
    else if (recovered.value())
        m_notice = leftoverRestoredText;
}

} // namespace tavrin

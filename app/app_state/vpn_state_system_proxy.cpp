// Putting back the Windows proxy settings this client switched: when the
// user asks for it, and at start-up after a run that ended without its
// clean-up (its core died with it, so the port it pointed at is dead).
#include "vpn_state.h"

namespace tavrin {

namespace {

const QString leftoverRestoredText = QStringLiteral("已恢复上次异常退出前的系统代理设置");

// No connection is up and none is being made. An attempt in flight shows as
// one of the phases between the two.
bool connectionIdle(ConnectionPhase phase)
{
    return phase == ConnectionPhase::disconnected || phase == ConnectionPhase::failed;
}

} // namespace

QCoro::Task<void> VpnState::recoverSystemProxy()
{
    if (m_disposed || !connectionIdle(m_connection.phase()))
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

// Saving the routing policy and switching its preset.
#include "vpn_state.h"

namespace tavrin {

// A call made while another save runs returns at once and its policy is dropped. The policy is
// adopted only after the write succeeded; a failed write leaves the old one in force and is
// rethrown once the saving flag is down.
QCoro::Task<void> VpnState::saveRoutingPolicy(RoutingPolicy policy)
{
    if (m_routing.savingRoutingPolicy())
        co_return;
    const AwaitGuard guard(this, [] { return true; });
    m_routing.setSaving(true);
    _notify();
    const auto saved = co_await settle(m_dependencies.routingPolicyWriter(policy));
    if (!guard.alive())
        co_return;
    m_routing.setSaving(false);
    if (saved.ok())
        m_routing.adopt(policy);
    _notify();
    saved.rethrow();
}

QCoro::Task<void> VpnState::setRoutingPreset(RoutingPreset preset)
{
    const AwaitGuard guard(this, [] { return true; });
    const auto saved = co_await settle(saveRoutingPolicy(m_routing.routingPolicy().withPreset(preset)));
    // The rethrown write failure ends here as a notice.
    if (saved.ok() || !guard.alive())
        co_return;
    m_notice = QStringLiteral("无法保存路由模式，请检查本机应用存储权限。");
    _notify();
}

} // namespace tavrin

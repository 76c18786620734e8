// Saving the routing policy and switching its preset.
#include "vpn_state.h"

namespace tavrin {

QCoro::Task<void> VpnState::saveRoutingPolicy(RoutingPolicy policy)
{
    if (savingRoutingPolicy)
        co_return;
    QPointer<VpnState> self(this);
    savingRoutingPolicy = true;
    _notify();
    std::exception_ptr failure;
    try {
        co_await m_dependencies.routingPolicyWriter(policy);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    savingRoutingPolicy = false;
    if (!failure) {
        routingPolicy = policy;
        routingPolicyUnreadable = false;
    }
    _notify();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> VpnState::setRoutingPreset(RoutingPreset preset)
{
    QPointer<VpnState> self(this);
    try {
        co_await saveRoutingPolicy(routingPolicy.withPreset(preset));
    } catch (...) {
        if (self) {
            notice = QStringLiteral("无法保存路由模式，请检查本机应用存储权限。");
            _notify();
        }
    }
}

} // namespace tavrin

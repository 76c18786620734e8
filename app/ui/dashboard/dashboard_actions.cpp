#include "dashboard_actions.h"

#include "dashboard_activity_of.h"

#include <app_state/vpn_state.h>
#include <support/detached.h>

namespace tavrin {

namespace {

std::optional<NodeEntry> listedNode(const VpnState &state, const QString &nodeId)
{
    for (const NodeEntry &node : state.catalog().displayNodes()) {
        if (node.id == nodeId)
            return node;
    }
    return std::nullopt;
}

} // namespace

void DashboardActions::setState(VpnState *state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void DashboardActions::connectNode(const QString &nodeId)
{
    if (!m_state)
        return;
    if (const auto node = listedNode(*m_state, nodeId))
        m_state->startOperation(m_state->connect(*node));
}

void DashboardActions::connectAutomatically()
{
    if (m_state)
        m_state->startOperation(m_state->connectAutomatically());
}

void DashboardActions::disconnect()
{
    // A failed disconnect is already the state's notice.
    if (m_state)
        runDetached(m_state->disconnect(), [](std::exception_ptr) {});
}

void DashboardActions::refresh()
{
    if (m_state)
        m_state->startOperation(m_state->refresh());
}

void DashboardActions::measureNode(const QString &nodeId)
{
    if (!m_state)
        return;
    const auto node = listedNode(*m_state, nodeId);
    if (node && _canMeasureWindowsNode(dashboardActivityOf(*m_state), *node))
        m_state->startOperation(m_state->measureNodes({*node}));
}

void DashboardActions::measureAllNodes()
{
    if (m_state)
        m_state->startOperation(m_state->measureAllNodes());
}

void DashboardActions::stopMeasurements()
{
    if (m_state)
        m_state->startOperation(m_state->stopMeasurements());
}

void DashboardActions::setMode(int mode)
{
    if (m_state && mode >= int(ConnectionMode::localProxy) && mode <= int(ConnectionMode::tunnel))
        m_state->setMode(ConnectionMode(mode));
}

void DashboardActions::setWindowsTun(bool on)
{
    if (m_state)
        m_state->startOperation(m_state->setWindowsTun(on));
}

void DashboardActions::setRoutingPreset(int preset)
{
    if (m_state && preset >= 0 && preset < int(routingPresets.size()))
        m_state->startOperation(m_state->setRoutingPreset(routingPresets[std::size_t(preset)]));
}

} // namespace tavrin

/*
 * Passes the user's dashboard commands on to the followed state; without one each call does
 * nothing. Most commands hand the state's task to startOperation, while disconnect runs detached
 * and setMode, setFilter and toggleFavorite are plain calls. Mode and preset numbers are
 * range-checked, and the id of a node to connect or test is looked up first.
 */
#include "dashboard_actions.h"

#include "dashboard_activity_of.h"

#include <app_state/vpn_state.h>
#include <support/detached.h>

namespace tavrin {

namespace {

// Returns a copy, so the caller does not depend on the catalog list staying as it was; none when
// the id is not displayed.
std::optional<NodeEntry> listedNode(const VpnState &state, const QString &nodeId)
{
    for (const NodeEntry &node : state.catalog().displayNodes()) {
        if (node.id == nodeId)
            return node;
    }
    return std::nullopt;
}

} // namespace

void DashboardActions::connectNode(const QString &nodeId)
{
    if (!state())
        return;
    if (const auto node = listedNode(*state(), nodeId))
        state()->startOperation(state()->connect(*node));
}

void DashboardActions::connectAutomatically()
{
    if (state())
        state()->startOperation(state()->connectAutomatically());
}

void DashboardActions::disconnect()
{
    // A failed disconnect is already the state's notice.
    if (state())
        runDetached(state()->disconnect(), [](std::exception_ptr) {});
}

void DashboardActions::refresh()
{
    if (state())
        state()->startOperation(state()->refresh());
}

void DashboardActions::measureNode(const QString &nodeId)
{
    if (!state())
        return;
    const auto node = listedNode(*state(), nodeId);
    // `node` is tested first, since the second condition dereferences it.
    if (node && _canMeasureWindowsNode(dashboardActivityOf(*state()), *node))
        state()->startOperation(state()->measureNodes({*node}));
}

void DashboardActions::measureAllNodes()
{
    if (state())
        state()->startOperation(state()->measureAllNodes());
}

void DashboardActions::stopMeasurements()
{
    if (state())
        state()->startOperation(state()->stopMeasurements());
}

void DashboardActions::setMode(int mode)
{
    // The cast accepts any int, so the number must lie between the two end modes before it becomes
    // an enum.
    if (state() && mode >= int(ConnectionMode::localProxy) && mode <= int(ConnectionMode::tunnel))
        state()->setMode(ConnectionMode(mode));
}

void DashboardActions::setWindowsTun(bool on)
{
    if (state())
        state()->startOperation(state()->setWindowsTun(on));
}

void DashboardActions::setRoutingPreset(int preset)
{
    // The bounds are checked on the signed number, before the cast to size_t would turn -1 into a
    // huge index.
    if (state() && preset >= 0 && preset < int(routingPresets.size()))
        state()->startOperation(state()->setRoutingPreset(routingPresets[std::size_t(preset)]));
}

void DashboardActions::setFilter(int filter)
{
    if (state())
        state()->setFilter(filter);
}

void DashboardActions::toggleFavorite(const QString &nodeId)
{
    if (state())
        state()->toggleFavorite(nodeId);
}

} // namespace tavrin

/*
 * Reads the client state into plain values for the dashboard: the flags the control rules decide
 * on, and the live statistics that belong to the present connection.
 */
#include "dashboard_activity_of.h"

#include <app_state/vpn_state.h>

namespace tavrin {

DashboardActivity dashboardActivityOf(const VpnState &state)
{
    const ConnectionState &connection = state.connection();
    return DashboardActivity{
        .phase = connection.phase(),
        .connecting = state.connecting(),
        .switchingTunnel = connection.switchingTunnel(),
        .measuringManually = state.measurements().measuringManually(),
        .canMeasure = state.canMeasure(),
        .canStartAutomaticTesting = state.canStartAutomaticTesting(),
        .modeAvailable = state.modes().contains(connection.mode()),
        .savingRoutingPolicy = state.routing().savingRoutingPolicy(),
    };
}

ConnectedXrayStats currentConnectionStats(const ConnectionState &connection)
{
    // Statistics read under generation 4 are dropped once the connection is at 5; `current` also
    // guards the dereference below.
    const bool current = connection.stats() && connection.statsGeneration() == connection.connectionGeneration();
    return current ? *connection.stats() : ConnectedXrayStats{};
}

} // namespace tavrin

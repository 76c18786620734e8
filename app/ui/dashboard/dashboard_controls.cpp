/*
 * Decides from a DashboardActivity snapshot which dashboard controls respond; the functions only
 * combine flags and keep no state.
 */
#include "dashboard_controls.h"

namespace tavrin {

namespace {

// Only the connected phase is ruled out by phase; a connection being made is caught by
// `connecting`.
bool idle(const DashboardActivity &activity)
{
    return !activity.switchingTunnel && !activity.connecting && activity.phase != ConnectionPhase::connected
        && activity.modeAvailable;
}

} // namespace

bool automaticConnectEnabled(const DashboardActivity &activity)
{
    return activity.canStartAutomaticTesting && !activity.measuringManually && idle(activity);
}

bool nodeCardConnectEnabled(const DashboardActivity &activity, bool canConnectNode)
{
    return canConnectNode && idle(activity);
}

bool _canMeasureWindowsNode(const DashboardActivity &activity, const NodeEntry &node)
{
    // Neither the phase nor a tunnel switch is asked, so being connected does not by itself forbid
    // a test.
    return activity.canMeasure && !activity.measuringManually && !activity.connecting
        && (node.canConnect || node.canTestDirect);
}

bool modeSelectorEnabled(const DashboardActivity &activity)
{
    return !activity.switchingTunnel && !activity.connecting && activity.phase != ConnectionPhase::connected;
}

bool routingSelectorEnabled(const DashboardActivity &activity)
{
    return !activity.savingRoutingPolicy && !activity.connecting;
}

bool stopButtonShown(ConnectionPhase phase, bool reconnecting, bool automatic)
{
    // A reconnect or automatic run outranks the phase: the button shows even while the phase is
    // disconnected.
    return reconnecting || automatic || (phase != ConnectionPhase::disconnected && phase != ConnectionPhase::stopping);
}

} // namespace tavrin

#pragma once

#include "dashboard_controls.h"

#include <core/driver/connected_xray_stats.h>

namespace tavrin {

class ConnectionState;
class VpnState;

// The parts of the client state that decide which dashboard controls
// respond, as they stand now.
DashboardActivity dashboardActivityOf(const VpnState &state);

// The live statistics of the connection shown now; nothing known when they
// were read for an earlier one.
ConnectedXrayStats currentConnectionStats(const ConnectionState &connection);

} // namespace tavrin

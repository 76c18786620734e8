#pragma once

#include <QString>

namespace tavrin {

// The PowerShell route query. It reads the endpoint and the owned TUN
// connection from the VPN_ROUTE_* environment variables (never from its
// command line), writes one compact JSON object {"Name","Guid"} of the
// physical adapter on standard output, and exits 7 when no acceptable route
// exists.
QString routeQueryScript();

} // namespace tavrin

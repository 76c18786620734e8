#pragma once

#include "physical_interface.h"

#include <platform/route_answer.h>
#include <platform/system_tools.h>
#include <support/clock.h>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tavrin {

// The blocking question "which adapter reaches these address bytes".
using RouteLookup = std::function<std::optional<platform::RouteAnswer>(const std::vector<std::uint8_t> &address)>;

// What the resolution runs over: the clock for its limits, the direct route
// lookup, and where PowerShell is found, with the client's environment to
// pass on to it (see systemPowerShell).
struct PhysicalRouteContext {
    Clock *clock = nullptr;
    RouteLookup lookup;
    platform::SystemTools tools;

    // The system's own lookup, clock and tools.
    static PhysicalRouteContext system();
};

inline constexpr Milliseconds powerShellRouteLimit{9000};

// The physical adapter through which the node at `host` (a numeric IPv4 or
// IPv6 address) is reached. A route through any other virtual adapter is
// refused; a route through `ownedTun`, the client's own running TUN adapter,
// leads to the physical adapter that connection was bound to, once
// PowerShell confirms the node is reachable there. Throws CoreFailure.
QCoro::Task<PhysicalInterface> resolvePhysicalInterface(PhysicalRouteContext context, QString host,
                                                        std::optional<OwnedTun> ownedTun = std::nullopt);

} // namespace tavrin

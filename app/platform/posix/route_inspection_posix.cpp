#include "linux_route_stand_in.h"

#include <platform/route_inspection.h>

#include <build_settings.h>

namespace tavrin::platform {

namespace {

// The demo build's nodes all listen on loopback, so there the loopback
// adapter stands in for the physical one. In any other build it never counts.
bool countsAsHardware(const std::string &interfaceName)
{
    return hasDeviceInSysfs(interfaceName) || (build::demoNodesOnLoopback && interfaceName == "lo");
}

} // namespace

std::optional<AdapterSettings> readWindowsAdapterSettings(std::u16string_view name, bool inspectIp)
{
    return readLinuxAdapterSettings(name, inspectIp, countsAsHardware);
}

std::optional<RouteAnswer> readWindowsRouteInterface(const std::vector<std::uint8_t> &address)
{
    return readLinuxRouteInterface(address, countsAsHardware);
}

} // namespace tavrin::platform

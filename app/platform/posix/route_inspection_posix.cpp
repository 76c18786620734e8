#include "linux_route_stand_in.h"

#include <platform/route_inspection.h>

namespace tavrin::platform {

std::optional<AdapterSettings> readWindowsAdapterSettings(std::u16string_view name, bool inspectIp)
{
    return readLinuxAdapterSettings(name, inspectIp, hasDeviceInSysfs);
}

std::optional<RouteAnswer> readWindowsRouteInterface(const std::vector<std::uint8_t> &address)
{
    return readLinuxRouteInterface(address, hasDeviceInSysfs);
}

} // namespace tavrin::platform

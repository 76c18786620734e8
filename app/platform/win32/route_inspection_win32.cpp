// The adapter and route inspection against the real IP Helper functions.
// Plain Win32 C++: scripts/check-win32 cross-compiles it and runs it under
// Wine. The DLLs are loaded per call.

#include "ip_helper_binding.h"

#include <platform/ip_helper_inspection.h>
#include <platform/route_inspection.h>

namespace tavrin::platform {

std::optional<AdapterSettings> readWindowsAdapterSettings(std::u16string_view name, bool inspectIp)
{
    const IpHelperBinding binding;
    return inspectAdapterSettings(binding.table, name, inspectIp);
}

std::optional<RouteAnswer> readWindowsRouteInterface(const std::vector<std::uint8_t> &address)
{
    const IpHelperBinding binding;
    return inspectRouteInterface(binding.table, address);
}

} // namespace tavrin::platform

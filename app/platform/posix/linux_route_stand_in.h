#pragma once

#include <platform/adapter_settings.h>
#include <platform/route_answer.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::platform {

// Linux stands in for the Windows network stack with the kernel's own
// answers (rtnetlink, per-interface sysctls). Only "is this a hardware
// interface" has no kernel flag; it is a question the caller answers.
using HardwarePredicate = std::function<bool(const std::string &interfaceName)>;

// A network device with a bus device behind it in sysfs: real and virtio
// NICs, but not veth, tun, bridges or WireGuard links.
bool hasDeviceInSysfs(const std::string &interfaceName);

// The adapter state as readWindowsAdapterSettings gives it, from the kernel;
// `name` may be a kernel name or an alternative one.
std::optional<AdapterSettings> readLinuxAdapterSettings(std::u16string_view name, bool inspectIp,
                                                        const HardwarePredicate &isHardware);

// The kernel's route towards `address` (4 or 16 raw bytes) as
// readWindowsRouteInterface gives it; an unreachable address is no route.
// The adapter is named by its alias: its first alternative name too long
// for a kernel name, else its kernel name.
std::optional<RouteAnswer> readLinuxRouteInterface(const std::vector<std::uint8_t> &address,
                                                   const HardwarePredicate &isHardware);

// The alternative names of the link with interface index `index`; none
// when it has none or is gone.
std::vector<std::u16string> linuxAlternativeNames(int index);

// Clears the "up" flag of the link called `name` (kernel or alternative
// name). True when it is down or gone afterwards; false when the kernel
// refused (without CAP_NET_ADMIN) or did not answer.
bool takeLinuxAdapterDown(std::u16string_view name);

} // namespace tavrin::platform

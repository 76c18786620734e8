#pragma once

#include "adapter_settings.h"
#include "route_answer.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrin::platform {

// Blocking native calls that may take long or hang inside the network
// stack: run them on the native-call pool under a time limit, never on the
// event loop. Neither throws on an ordinary failure; an unreadable answer is
// none.

// The state of the adapter called `name` (see inspectAdapterSettings).
std::optional<AdapterSettings> readWindowsAdapterSettings(std::u16string_view name, bool inspectIp = false);

// The adapter towards `address`, 4 or 16 raw bytes (see inspectRouteInterface).
std::optional<RouteAnswer> readWindowsRouteInterface(const std::vector<std::uint8_t> &address);

} // namespace tavrin::platform

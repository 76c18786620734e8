#pragma once

#include "adapter_settings.h"
#include "ip_helper_table.h"
#include "route_answer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::platform {

// The state of the adapter called `name`, and with `inspectIp` whether its
// IP settings are safe to build a TUN set-up on. None whenever the native
// answer cannot be read; exceptions from the table's rows pass through.
std::optional<AdapterSettings> inspectAdapterSettings(const IpHelperTable &table, std::u16string_view name,
                                                      bool inspectIp);

// The adapter the system would use to reach `address` (4 or 16 raw bytes),
// or the statement that there is no route. None when the answer is unclear.
std::optional<RouteAnswer> inspectRouteInterface(const IpHelperTable &table, const std::vector<std::uint8_t> &address);

// An interface GUID structure (16 bytes as Windows lays it out) as
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", lower case.
std::string guidText(const std::uint8_t *guid);

} // namespace tavrin::platform

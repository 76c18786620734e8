#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::platform {

// Blocking native calls: run them on the native-call pool under a time
// limit, never on the event loop.

// The names besides its usual one that the system knows the adapter with
// interface index `index` by. Linux keeps a name longer than its limit as
// an alternative name; Windows has none.
std::vector<std::u16string> alternativeAdapterNames(int index);

// Takes the adapter called `name` down where the system has a native way:
// true when it is down or gone afterwards, false when that failed. None on
// Windows, where the caller does it through PowerShell.
std::optional<bool> takeAdapterDownNatively(std::u16string_view name);

} // namespace tavrin::platform

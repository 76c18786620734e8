#include <platform/adapter_control.h>

namespace tavrin::platform {

// An adapter has one alias on Windows.
std::vector<std::u16string> alternativeAdapterNames(int)
{
    return {};
}

// Disabling an adapter is an administrator's PowerShell operation there.
std::optional<bool> takeAdapterDownNatively(std::u16string_view)
{
    return std::nullopt;
}

} // namespace tavrin::platform

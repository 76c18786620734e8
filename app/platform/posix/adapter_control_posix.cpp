/*
 * Forwards adapter control to the rtnetlink helpers; the take-down result always holds a value,
 * never nullopt.
 */
#include "linux_route_stand_in.h"

#include <platform/adapter_control.h>

namespace tavrin::platform {

std::vector<std::u16string> alternativeAdapterNames(int index)
{
    return linuxAlternativeNames(index);
}

std::optional<bool> takeAdapterDownNatively(std::u16string_view name)
{
    return takeLinuxAdapterDown(name);
}

} // namespace tavrin::platform

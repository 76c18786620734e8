#include "elevation.h"

#include <build_settings.h>

#ifdef _WIN32
#include <shlobj.h>
#include <windows.h>
#else
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tavrin::platform {

bool isElevated()
{
#ifdef _WIN32
    return IsUserAnAdmin() != FALSE;
#else
    // A TUN adapter and its routes need exactly this capability, which a
    // user namespace's root holds too; being uid 0 elsewhere is not it.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_NET_ADMIN / 32].effective & (1U << (CAP_NET_ADMIN % 32))) != 0;
#endif
}

ElevationPrompt elevationPrompt()
{
#ifdef _WIN32
    return ElevationPrompt::system;
#else
    return build::elevationLauncher[0] != '\0' ? ElevationPrompt::launcher : ElevationPrompt::none;
#endif
}

} // namespace tavrin::platform

#include "elevation.h"

#ifdef _WIN32
#include <shlobj.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tavrin::platform {

bool isElevated()
{
#ifdef _WIN32
    return IsUserAnAdmin() != FALSE;
#else
    return ::geteuid() == 0;
#endif
}

} // namespace tavrin::platform

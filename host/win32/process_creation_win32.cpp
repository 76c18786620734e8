/*
 * Reads a process's creation time as a 64-bit count of 100-nanosecond units, or nothing if opening
 * or querying fails.
 */
#include "process_creation.h"

#include <windows.h>

namespace tavrin::host {

std::optional<std::uint64_t> processCreationTime(std::uint32_t pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return std::nullopt;
    FILETIME created{}, exited{}, kernel{}, user{};
    const bool read = GetProcessTimes(process, &created, &exited, &kernel, &user);
    CloseHandle(process);
    if (!read)
        return std::nullopt;
    // High half 1 and low half 2 give 4294967298.
    return (std::uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

} // namespace tavrin::host

/*
 * Asks Windows for the calling process's age and resident memory; a failed query gives an empty
 * optional, not a zero.
 */
#include "process_figures.h"

#include <windows.h>

#include <psapi.h>

namespace tavrin::host {

namespace {

long long hundredNanoseconds(const FILETIME &time)
{
    // Widened before the shift, since shifting a 32-bit DWORD by 32 is undefined.
    return static_cast<long long>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

} // namespace

std::optional<std::chrono::microseconds> timeSinceProcessStart()
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return std::nullopt;
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    // Both are UTC counts of 100 ns ticks, so a difference of 25,000 becomes 2,500 microseconds.
    return std::chrono::microseconds((hundredNanoseconds(now) - hundredNanoseconds(created)) / 10);
}

std::optional<long long> residentKib()
{
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return std::nullopt;
    return static_cast<long long>(counters.WorkingSetSize / 1024);
}

} // namespace tavrin::host

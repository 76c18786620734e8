#pragma once

// Plain C++ on purpose: the Windows side builds with mingw-w64 alone.

#include <cstdint>
#include <optional>

namespace tavrin::platform {

// One process as the system knows it: its id, which the system hands out
// again once the process has ended, and its start time, which tells a later
// process with the same id apart. The start time is the system's own count
// (Windows: the creation FILETIME; Linux: clock ticks since the epoch).
struct ProcessIdentity {
    std::int64_t pid = 0;
    std::uint64_t started = 0;

    friend bool operator==(const ProcessIdentity &, const ProcessIdentity &) = default;
};

// The start time of the running process `pid`; none when no such process
// runs or the system does not tell.
std::optional<std::uint64_t> processStartTime(std::int64_t pid);

// This process.
ProcessIdentity currentProcessIdentity();

// Whether `identity` still runs: a process with its id that started at its
// start time.
inline bool processRuns(const ProcessIdentity &identity)
{
    return processStartTime(identity.pid) == identity.started;
}

} // namespace tavrin::platform

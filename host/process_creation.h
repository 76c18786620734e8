#pragma once

#include <cstdint>
#include <optional>

namespace tavrin::host {

// When the system created process `pid`, as a count of 100-nanosecond
// intervals: since 1601 on Windows (the process's creation time stamp), since
// boot on POSIX. Together with the id it names one process, so a copy handed
// over to can tell its predecessor from a later process that got the same id.
// None when there is no such process or it cannot be read. Plain C++ so that
// the Windows half builds without Qt.
std::optional<std::uint64_t> processCreationTime(std::uint32_t pid);

} // namespace tavrin::host

#pragma once

#include <chrono>
#include <optional>

namespace tavrin::host {

// What the operating system tells about this process, for the start-up probe.
// Plain C++ so that the Windows half builds without Qt.

// Time since the system created the process: loading, relocation and static
// initialisers included, which a clock started in main would miss. None where
// the system does not tell.
std::optional<std::chrono::microseconds> timeSinceProcessStart();

// Resident memory (the working set on Windows) in KiB.
std::optional<long long> residentKib();

} // namespace tavrin::host

#include "process_figures.h"

#include "process_creation.h"

#include <fstream>
#include <string>

#include <time.h>
#include <unistd.h>

namespace tavrin::host {

std::optional<std::chrono::microseconds> timeSinceProcessStart()
{
    const auto created = processCreationTime(std::uint32_t(getpid()));
    timespec now{};
    if (!created || clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return std::nullopt;
    // The kernel truncates the start to whole ticks (10 ms at the usual 100 Hz),
    // so this reads up to one tick long, never short.
    const auto started = std::chrono::microseconds(*created / 10);
    const auto sinceBoot = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    return std::chrono::duration_cast<std::chrono::microseconds>(sinceBoot) - started;
}

std::optional<long long> residentKib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6));
    return std::nullopt;
}

} // namespace tavrin::host

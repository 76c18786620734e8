#include "process_figures.h"

#include <fstream>
#include <sstream>
#include <string>

#include <time.h>
#include <unistd.h>

namespace tavrin::host {

namespace {

// Field 22 of /proc/self/stat: when the process started, in clock ticks since
// boot. Counted after the command name, which is in parentheses and may
// itself hold spaces or parentheses.
std::optional<long long> startTicksSinceBoot()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    const auto nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string field;
    for (int index = 3; index < 22; ++index) // fields 3 (state) to 21
        fields >> field;
    long long ticks = 0;
    if (!(fields >> ticks))
        return std::nullopt;
    return ticks;
}

} // namespace

std::optional<std::chrono::microseconds> timeSinceProcessStart()
{
    const auto ticks = startTicksSinceBoot();
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    timespec now{};
    if (!ticks || ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return std::nullopt;
    // The kernel truncates the start to whole ticks (10 ms at the usual 100 Hz),
    // so this reads up to one tick long, never short.
    const auto started = std::chrono::microseconds(*ticks * 1'000'000 / ticksPerSecond);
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

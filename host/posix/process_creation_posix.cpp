#include "process_creation.h"

#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace tavrin::host {

namespace {

// Field 22 of /proc/<pid>/stat: when the process started, in clock ticks
// since boot. Counted after the command name, which is in parentheses and
// may itself hold spaces or parentheses.
std::optional<std::uint64_t> startTicksSinceBoot(std::uint32_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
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
    std::uint64_t ticks = 0;
    if (!(fields >> ticks))
        return std::nullopt;
    return ticks;
}

} // namespace

std::optional<std::uint64_t> processCreationTime(std::uint32_t pid)
{
    const auto ticks = startTicksSinceBoot(pid);
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (!ticks || ticksPerSecond <= 0)
        return std::nullopt;
    return *ticks * 10'000'000 / std::uint64_t(ticksPerSecond);
}

} // namespace tavrin::host

#include <platform/process_identity.h>

#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace tavrin::platform {

namespace {

// "btime" of /proc/stat: when the system booted, in seconds since the epoch.
std::optional<std::uint64_t> bootTime()
{
    std::ifstream stat("/proc/stat");
    std::string key;
    std::uint64_t value = 0;
    while (stat >> key) {
        if (key == "btime" && stat >> value)
            return value;
        stat.ignore(1 << 20, '\n');
    }
    return std::nullopt;
}

// Field 22 of /proc/<pid>/stat: the start in clock ticks since boot, counted
// after the command name, which is in parentheses and may itself hold spaces
// or parentheses.
std::optional<std::uint64_t> ticksSinceBoot(std::int64_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return std::nullopt;
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string skipped;
    for (int field = 3; field < 22; ++field)
        fields >> skipped;
    std::uint64_t ticks = 0;
    if (!(fields >> ticks))
        return std::nullopt;
    return ticks;
}

} // namespace

std::optional<std::uint64_t> processStartTime(std::int64_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    const auto ticks = ticksSinceBoot(pid);
    const auto boot = bootTime();
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!ticks || !boot || perSecond <= 0)
        return std::nullopt;
    return *boot * std::uint64_t(perSecond) + *ticks;
}

ProcessIdentity currentProcessIdentity()
{
    const std::int64_t pid = ::getpid();
    return {pid, processStartTime(pid).value_or(0)};
}

} // namespace tavrin::platform

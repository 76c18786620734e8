// Stands in for the program that starts the client with administrator
// rights (pkexec on Linux) in tests, and for the copy it starts:
//
//   tavrin_elevation_stand_in PROGRAM ARGUMENTS...   the launcher
//   PROGRAM --SWITCH...                                the copy, when PROGRAM
//                                                      is this program under
//                                                      another name
//
// Each start appends one line to TAVRIN_ELEVATION_LOG before anything else:
// {"role": "launcher" or "copy", "pid": N, "folder": the working directory,
// "arguments": [...]} (the arguments without the program's own name).
//
// The launcher then does what TAVRIN_ELEVATION_ANSWER says: "start" (the
// default) runs PROGRAM with ARGUMENTS in its own place, as pkexec does once
// the user agreed, with every descriptor above standard error closed on the
// way; "decline" ends with 126, pkexec's code for a dismissed prompt;
// "fail" ends with 127.
//
// The copy stays for TAVRIN_ELEVATION_COPY_MS milliseconds (default 30000,
// as long as a real copy waits for its client) and ends with code 1, as a
// copy whose client never ended does.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::string environmentValue(const char *name, const char *fallback)
{
    const char *value = std::getenv(name);
    return value ? value : fallback;
}

void logStart(const char *role, int argc, char **argv)
{
    nlohmann::ordered_json line{{"role", role}, {"pid", getpid()}};
    std::vector<char> folder(4096);
    line["folder"] = getcwd(folder.data(), folder.size()) ? folder.data() : "";
    line["arguments"] = std::vector<std::string>(argv + 1, argv + argc);
    std::ofstream log(environmentValue("TAVRIN_ELEVATION_LOG", "/dev/null"), std::ios::app);
    log << line.dump() << '\n';
}

// Every descriptor above standard error goes with the exec, as pkexec has it.
void closeOnExecAboveStandardError()
{
    rlimit limit{};
    const rlim_t last = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    for (rlim_t descriptor = 3; descriptor < last; ++descriptor)
        fcntl(int(descriptor), F_SETFD, FD_CLOEXEC);
}

int launch(int argc, char **argv)
{
    logStart("launcher", argc, argv);
    const std::string answer = environmentValue("TAVRIN_ELEVATION_ANSWER", "start");
    if (answer == "decline")
        return 126;
    if (answer != "start" || argc < 2)
        return 127;
    closeOnExecAboveStandardError();
    execv(argv[1], argv + 1);
    return 127;
}

int stayAsCopy(int argc, char **argv)
{
    logStart("copy", argc, argv);
    const long stayMs = std::strtol(environmentValue("TAVRIN_ELEVATION_COPY_MS", "30000").c_str(), nullptr, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(stayMs));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    const bool asCopy = argc > 1 && std::string_view(argv[1]).substr(0, 2) == "--";
    return asCopy ? stayAsCopy(argc, argv) : launch(argc, argv);
}

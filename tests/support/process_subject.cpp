// A small program for the process-runner tests, in plain C++ so that it
// starts in a millisecond. The first argument picks what it does:
//   echo               copy standard input to standard output, then exit 0
//   exit N             exit with code N
//   args               print each further argument and its length, one a line
//   env                print the whole environment, one entry a line
//   flood N            write N bytes to standard error and to standard output
//   hang PIDFILE       write the process id to PIDFILE, then wait for ever

#include "wait_forever.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

extern char **environ;

namespace {

int echo()
{
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(0, buffer, sizeof buffer)) > 0)
        std::fwrite(buffer, 1, static_cast<std::size_t>(count), stdout);
    return 0;
}

int flood(long bytes)
{
    const std::string block(4096, 'x');
    for (long written = 0; written < bytes; written += static_cast<long>(block.size())) {
        std::fwrite(block.data(), 1, block.size(), stderr);
        std::fwrite(block.data(), 1, block.size(), stdout);
    }
    return 0;
}

int hang(const char *pidFile)
{
    const std::string temporary = std::string(pidFile) + ".part";
    FILE *file = std::fopen(temporary.c_str(), "w");
    if (!file)
        return 2;
    std::fprintf(file, "%d\n", static_cast<int>(::getpid()));
    std::fclose(file);
    std::rename(temporary.c_str(), pidFile); // appears whole or not at all
    tavrin::test::waitForever();
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "echo")
        return echo();
    if (mode == "exit" && argc > 2)
        return std::atoi(argv[2]);
    if (mode == "args") {
        for (int index = 2; index < argc; ++index)
            std::printf("%zu:%s\n", std::strlen(argv[index]), argv[index]);
        return 0;
    }
    if (mode == "env") {
        for (char **entry = environ; *entry; ++entry)
            std::printf("%s\n", *entry);
        return 0;
    }
    if (mode == "flood" && argc > 2)
        return flood(std::atol(argv[2]));
    if (mode == "hang" && argc > 2)
        return hang(argv[2]);
    return 64;
}

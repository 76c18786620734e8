// A small program for the process-runner tests, in plain C++ so that it
// starts in a millisecond. The first argument picks what it does:
//   echo               copy standard input to standard output, then exit 0
//   exit N             exit with code N
//   args               print each further argument and its length, one a line
//   env                print the whole environment, one entry a line
//   flood N            write N bytes to standard error and to standard output
//   hang PIDFILE       write the process id to PIDFILE, then wait for ever
// On Windows it reads its arguments as the system passed them (UTF-16, split
// by the C runtime's rules) and writes bytes as they are, so what it prints
// is what the runner sent, not the ANSI code page's or text mode's version.

#include "wait_forever.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#endif

extern char **environ;

namespace {

#ifdef _WIN32
std::string utf8(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? std::size_t(size) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.pop_back(); // the terminating zero
    return result;
}
#endif

// The arguments as UTF-8, the program's name first.
std::vector<std::string> argumentsOf(int argc, char **argv)
{
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int index = 0; index < count; ++index)
        arguments.push_back(utf8(wide[index]));
    LocalFree(wide);
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return arguments;
#else
    return std::vector<std::string>(argv, argv + argc);
#endif
}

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
    const std::vector<std::string> arguments = argumentsOf(argc, argv);
    const std::size_t count = arguments.size();
    const std::string mode = count > 1 ? arguments[1] : "";
    if (mode == "echo")
        return echo();
    if (mode == "exit" && count > 2)
        return std::atoi(arguments[2].c_str());
    if (mode == "args") {
        for (std::size_t index = 2; index < count; ++index)
            std::printf("%zu:%s\n", arguments[index].size(), arguments[index].c_str());
        return 0;
    }
    if (mode == "env") {
        for (char **entry = environ; *entry; ++entry)
            std::printf("%s\n", *entry);
        return 0;
    }
    if (mode == "flood" && count > 2)
        return flood(std::atol(arguments[2].c_str()));
    if (mode == "hang" && count > 2)
        return hang(arguments[2].c_str());
    return 64;
}

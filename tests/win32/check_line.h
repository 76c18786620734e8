#pragma once

#include <cstdio>
#include <functional>
#include <string>

// Whether any case of this program failed; its exit status says so too.
inline bool &anyCheckFailed()
{
    static bool failed = false;
    return failed;
}

// Runs one case of a Windows test program and prints "PASS name", or
// "FAIL name: reason" with what `body` returned; scripts/check-win32 counts
// the lines.
inline void check(const char *name, const std::function<std::string()> &body)
{
    const std::string problem = body();
    if (problem.empty())
        std::printf("PASS %s\n", name);
    else
        std::printf("FAIL %s: %s\n", name, problem.c_str());
    anyCheckFailed() = anyCheckFailed() || !problem.empty();
    std::fflush(stdout);
}

#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tavrin::test {

// Blocks the calling thread until the process is killed: a stand-in program
// told to hang does nothing else.
[[noreturn]] inline void waitForever()
{
    for (;;) {
#ifdef _WIN32
        ::Sleep(INFINITE);
#else
        ::pause();
#endif
    }
}

} // namespace tavrin::test

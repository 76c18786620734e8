#pragma once

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace tavrin::test {

// Makes standard output carry the bytes written to it as they are. A
// stand-in prints exactly what the tool it replaces prints, "\r\n"
// included; the Windows C runtime's text mode would add a "\r" before every
// "\n".
inline void writeStandardOutputAsIs()
{
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

} // namespace tavrin::test

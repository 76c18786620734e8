#pragma once

// Stands in for host/win32/dpapi_win32.cpp in the Windows test program: it
// notes the arguments of the last call of each kind and then makes the real
// call, so the test sees exactly what the protection asks of Windows.

#include "../../host/win32/dpapi.h"

struct RecordedDpapiCall {
    bool made = false;
    bool description = false; // a description given (protect) or asked for (unprotect)
    bool entropy = false;
    bool reserved = false;
    bool prompt = false;
    DWORD flags = 0;
};

extern RecordedDpapiCall lastProtect;
extern RecordedDpapiCall lastUnprotect;

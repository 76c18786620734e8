#include "replace_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

namespace tavrin::test {

bool replaceFile(const char *from, const char *to)
{
#ifdef _WIN32
    // A reader that has the old file open without delete sharing (as QFile
    // opens it) blocks the replacement only while it reads: try again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        if (::GetLastError() != ERROR_SHARING_VIOLATION && ::GetLastError() != ERROR_ACCESS_DENIED)
            return false;
        ::Sleep(10);
    }
    return false;
#else
    return std::rename(from, to) == 0;
#endif
}

} // namespace tavrin::test

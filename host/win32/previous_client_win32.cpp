/*
 * Waits a limited time for one process to end, identified by pid and creation time together, since
 * Windows reuses pids.
 */
#include "previous_client.h"

#include <windows.h>

namespace tavrin::host {

ClientEnd awaitClientEnd(std::uint32_t pid, std::uint64_t creation, std::chrono::milliseconds limit)
{
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    // No process has this pid; other errors, such as denied access, leave the answer open.
    if (!process)
        return GetLastError() == ERROR_INVALID_PARAMETER ? ClientEnd::ended : ClientEnd::unknown;
    ClientEnd end = ClientEnd::unknown;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        const std::uint64_t stamp = (std::uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
        // The pid now belongs to another process, so the awaited one has ended.
        if (stamp != creation)
            end = ClientEnd::ended;
        else
            end = WaitForSingleObject(process, DWORD(limit.count())) == WAIT_OBJECT_0 ? ClientEnd::ended
                                                                                      : ClientEnd::stillRunning;
    }
    CloseHandle(process);
    return end;
}

} // namespace tavrin::host

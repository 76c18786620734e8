#pragma once

// Plain Win32 C++ (no Qt), cross-compiled and run under Wine by
// scripts/check-win32.

#include <windows.h>

#include <vector>

namespace tavrin::platform {

// A new job object whose processes are all killed when its last handle
// closes; null when the system refuses one.
HANDLE createKillOnCloseJob();

// The client's own such job, created on first use and never closed: the
// system closes it when the client ends, however it ends, and takes every
// process in it along.
HANDLE clientKillOnCloseJob();

// Start-up information that places a new process in `job` as it is created
// (PROC_THREAD_ATTRIBUTE_JOB_LIST), built over the caller's STARTUPINFOW.
// Pass startupInfo() to CreateProcessW with EXTENDED_STARTUPINFO_PRESENT.
class JobStartupInfo {
public:
    JobStartupInfo(HANDLE job, const STARTUPINFOW &base);
    ~JobStartupInfo();
    JobStartupInfo(const JobStartupInfo &) = delete;
    JobStartupInfo &operator=(const JobStartupInfo &) = delete;

    // False when the system cannot name a job at creation (before Windows
    // 10); then ensureInJob must place the process after its start.
    bool ready() const { return m_ready; }
    STARTUPINFOW *startupInfo() { return &m_info.StartupInfo; }

private:
    STARTUPINFOEXW m_info{};
    std::vector<unsigned char> m_attributes;
    HANDLE m_job;
    bool m_ready = false;
};

// True when process `processId` is in `job`, assigning it first if needed.
bool ensureInJob(HANDLE job, DWORD processId);

} // namespace tavrin::platform

#include "kill_on_close_job.h"

namespace tavrin::platform {

HANDLE createKillOnCloseJob()
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

HANDLE clientKillOnCloseJob()
{
    static const HANDLE job = createKillOnCloseJob();
    return job;
}

JobStartupInfo::JobStartupInfo(HANDLE job, const STARTUPINFOW &base) : m_job(job)
{
    m_info.StartupInfo = base;
    m_info.StartupInfo.cb = sizeof m_info;
    if (!job)
        return;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    if (size == 0)
        return;
    m_attributes.resize(size);
    auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_attributes.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
        return;
    // The attribute list holds a pointer to the handle, so it points at our
    // member, which lives as long as the list.
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &m_job, sizeof m_job, nullptr, nullptr)) {
        DeleteProcThreadAttributeList(list);
        return;
    }
    m_info.lpAttributeList = list;
    m_ready = true;
}

JobStartupInfo::~JobStartupInfo()
{
    if (m_info.lpAttributeList)
        DeleteProcThreadAttributeList(m_info.lpAttributeList);
}

bool ensureInJob(HANDLE job, DWORD processId)
{
    if (!job)
        return false;
    // Full query rights: some systems refuse IsProcessInJob with the limited
    // ones, and the child is ours to query.
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, processId);
    if (!process)
        return false;
    BOOL inJob = FALSE;
    bool tied = IsProcessInJob(process, job, &inJob) && inJob;
    if (!tied)
        tied = AssignProcessToJobObject(process, job) != FALSE;
    CloseHandle(process);
    return tied;
}

} // namespace tavrin::platform

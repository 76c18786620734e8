#include "child_process_tie.h"

#ifdef _WIN32
#include <platform/win32/kill_on_close_job.h>

#include <memory>
#else
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace tavrin::platform {

#ifdef _WIN32

void tieToClient(QProcess &process)
{
    // The child enters the job as it is created, before it can start
    // children of its own outside it.
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        thread_local std::unique_ptr<JobStartupInfo> startup;
        startup = std::make_unique<JobStartupInfo>(clientKillOnCloseJob(), *arguments->startupInfo);
        if (!startup->ready())
            return;
        arguments->startupInfo = startup->startupInfo();
        arguments->flags |= EXTENDED_STARTUPINFO_PRESENT;
    });
}

bool confirmTiedToClient(QProcess &process)
{
    return ensureInJob(clientKillOnCloseJob(), static_cast<DWORD>(process.processId()));
}

#else

void tieToClient(QProcess &process)
{
    // The signal follows the thread that forked, which is the event loop's
    // thread and lives as long as the client. Only async-signal-safe calls
    // here: this runs in the child between fork and exec.
    const pid_t client = ::getpid();
    process.setChildProcessModifier([client] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The client may have died before the signal was armed.
        if (::getppid() != client)
            ::_exit(127);
    });
}

bool confirmTiedToClient(QProcess &)
{
    return true;
}

#endif

} // namespace tavrin::platform

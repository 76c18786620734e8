/*
 * Asks the system about a process by its id alone, through a short-lived handle on Windows and
 * through /proc and signals elsewhere.
 */
#include "process_control.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QFile>

#include <csignal>
#endif

namespace tavrin::test {

#ifdef Q_OS_WIN

bool processAlive(qint64 pid)
{
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return false;
    // A zero timeout only polls: the handle becomes signalled once the process has ended, so a
    // timeout means it still runs.
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

bool processGone(qint64 pid)
{
    return !processAlive(pid);
}

void killProcess(qint64 pid)
{
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid));
    if (!process)
        return;
    ::TerminateProcess(process, 1);
    ::CloseHandle(process);
}

#else

bool processAlive(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) S ...": the state follows the closing parenthesis.
    const QByteArray line = status.readAll();
    // The name may itself hold parentheses, as in "7 (a) b) S", so only the last one surely ends
    // it.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && line.at(close + 2) != 'Z';
}

bool processGone(qint64 pid)
{
    return !QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

void killProcess(qint64 pid)
{
    ::kill(pid_t(pid), SIGKILL);
}

#endif

} // namespace tavrin::test

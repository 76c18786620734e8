#include "elevation_launch.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <build_settings.h>

#include <cerrno>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace tavrin::host {

namespace {

// What the launcher ends with when the user dismissed its prompt (pkexec's
// code for it).
constexpr int declinedStatus = 126;
// The descriptor the launcher inherits. A launcher lets go of it when it
// runs the copy (pkexec marks every descriptor above standard error
// close-on-exec first) or when it ends, so its end of file says that the
// prompt was answered.
constexpr int answeredSignal = 3;
// How long a launcher that let go of the descriptor may take to be seen
// ended: the kernel closes a process's files a moment before it can be
// waited for.
constexpr int endGraceMs = 100;

// The copy is this process's child: the launcher ran it in its own place.
class ChildCopy final : public ElevatedCopy {
public:
    explicit ChildCopy(pid_t pid) : m_pid(pid) {}

    bool ended() override
    {
        int status = 0;
        return waitpid(m_pid, &status, WNOHANG) != 0; // reaped, or no longer ours
    }

private:
    pid_t m_pid;
};

// The wait status of `child` if it ends within `limitMs`.
std::optional<int> endWithin(pid_t child, int limitMs)
{
    const int process = int(syscall(SYS_pidfd_open, child, 0));
    if (process >= 0) {
        pollfd watch{.fd = process, .events = POLLIN, .revents = 0};
        while (poll(&watch, 1, limitMs) < 0 && errno == EINTR) {
        }
        close(process);
    }
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child)
        return status;
    return std::nullopt;
}

// Blocks until every holder of the pipe's other end let go of it.
void awaitEndOfFile(int readEnd)
{
    char byte = 0;
    ssize_t got = 0;
    do {
        got = read(readEnd, &byte, 1);
    } while (got > 0 || (got < 0 && errno == EINTR));
}

// Starts `launcher executable switches...` in `folder` with the write end of
// `signal` as its descriptor 3; none when it could not be started.
std::optional<pid_t> spawnLauncher(const QByteArray &launcher, const QList<QByteArray> &arguments,
                                   const QByteArray &folder, int signal)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(launcher.constData()));
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return std::nullopt;
    pid_t child = 0;
    const bool prepared = posix_spawn_file_actions_adddup2(&actions, signal, answeredSignal) == 0
        && posix_spawn_file_actions_addchdir_np(&actions, folder.constData()) == 0;
    const bool spawned =
        prepared && posix_spawn(&child, launcher.constData(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return spawned ? std::optional(child) : std::nullopt;
}

} // namespace

ElevationTarget systemElevationTarget(quintptr window)
{
    return {QCoreApplication::applicationFilePath(), QString::fromUtf8(build::elevationLauncher), window};
}

ElevationStart launchElevated(const ElevationTarget &target, const QStringList &switches)
{
    if (target.executable.isEmpty() || target.launcher.isEmpty())
        return {};
    QList<QByteArray> arguments{QFile::encodeName(target.executable)};
    for (const QString &argument : switches)
        arguments.append(argument.toUtf8());
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return {};
    const auto child = spawnLauncher(QFile::encodeName(target.launcher), arguments,
                                     QFile::encodeName(executableFolder(target.executable)), ends[1]);
    close(ends[1]);
    if (child)
        awaitEndOfFile(ends[0]);
    close(ends[0]);
    if (!child)
        return {};
    const auto status = endWithin(*child, endGraceMs);
    if (!status)
        return {ElevationStart::Outcome::started, std::make_unique<ChildCopy>(*child)};
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == declinedStatus)
        return {ElevationStart::Outcome::declined, nullptr};
    return {};
}

struct ElevatedCopyWatch::Native {
    QTimer timer;
};

ElevatedCopyWatch::ElevatedCopyWatch(quintptr, std::function<void()> tick) : m_native(std::make_unique<Native>())
{
    m_native->timer.setInterval(elevatedCopyWatchMs);
    QObject::connect(&m_native->timer, &QTimer::timeout, std::move(tick));
}

ElevatedCopyWatch::~ElevatedCopyWatch() = default;

void ElevatedCopyWatch::start()
{
    m_native->timer.start();
}

void ElevatedCopyWatch::stop()
{
    m_native->timer.stop();
}

bool ElevatedCopyWatch::running() const
{
    return m_native->timer.isActive();
}

} // namespace tavrin::host

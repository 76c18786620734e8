#pragma once

#include "clock.h"
#include "completion.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

class QProcess;

namespace tavrin {

// What to start: a program with an argument list (never through a shell),
// the whole environment it gets, and the bytes for its standard input, which
// is closed after them. A long-lived child's output is read and dropped, so
// that hours of it never pile up in memory.
struct ProcessLaunch {
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
    QByteArray standardInput;
    bool keepStandardOutput = true;
    // Not tied to the client, so that it keeps running after the client has
    // ended: only for a child whose work begins when the client is gone.
    bool outlivesClient = false;
};

// How a child ended by itself: its exit code, or a crash.
struct ProcessExit {
    int exitCode = 0;
    bool crashed = false;
};

// A child that could not be started, or was stopped before it ended.
class ProcessFailure : public std::runtime_error {
public:
    enum class Kind { failedToStart, timedOut, cancelled };
    ProcessFailure(Kind kind, bool killConfirmed)
        : std::runtime_error(kind == Kind::failedToStart ? "the process did not start"
                                                         : "the process was killed before it ended"),
          kind(kind), killConfirmed(killConfirmed)
    {
    }

    Kind kind;
    bool killConfirmed; // the killed child is known to have ended
};

// One child process of the client, tied to it so that it dies with the
// client (unless its launch outlives the client). Starting and ending are watched through the process's signals,
// never through blocking waits. Standard output is collected; standard error
// is drained and dropped.
class ChildProcess {
public:
    explicit ChildProcess(ProcessLaunch launch);
    // A child still running is killed; it is reaped in the background.
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Resumes once the child runs, or throws ProcessFailure(failedToStart).
    // The caller bounds the wait (a missing program fails at once).
    QCoro::Task<void> start();
    // Resumes when the child has ended; any number of callers may wait.
    QCoro::Task<ProcessExit> exited() const;
    bool hasExited() const { return m_exited.isSettled(); }
    // Kills the child and waits up to `confirmLimit` on `clock` for its end;
    // true when the end was seen.
    QCoro::Task<bool> kill(Clock &clock, Milliseconds confirmLimit);
    // Kills the child without waiting; its end still reaches exited().
    void killNow();
    // Asks the child to end as an ordinary stop does (see platform/ordinary_stop.h)
    // and waits up to `confirmLimit` for its end; true when the end was seen.
    QCoro::Task<bool> askToEnd(Clock &clock, Milliseconds confirmLimit);
    // The standard output received so far, removed from the buffer.
    QByteArray takeStandardOutput();
    qint64 processId() const;

private:
    void connectSignals();
    QCoro::Task<bool> waitForEnd(Clock &clock, Milliseconds limit);

    ProcessLaunch m_launch;
    std::unique_ptr<QProcess> m_process;
    Completion<void> m_started;
    Completion<ProcessExit> m_exited;
    QByteArray m_output;
};

} // namespace tavrin

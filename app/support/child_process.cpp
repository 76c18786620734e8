/*
 * Runs one QProcess and reports its start and end as completions that coroutines wait on. start
 * launches the child, waits until it runs, then feeds and closes its standard input. The signal
 * handlers collect output and settle the completions through the event queue, so a running event
 * loop is required. kill and askToEnd send their request and then share waitForEnd to see the
 * child end within a limit.
 */
#include "child_process.h"
#include "race.h"

#include <platform/child_process_tie.h>
#include <platform/ordinary_stop.h>

#include <QCoreApplication>
#include <QProcess>

namespace tavrin {

namespace {

// Settles a completion after the QProcess signal that reports it has
// returned: a waiter resumed inside the signal could destroy the QProcess
// that is still emitting it.
void afterSignal(std::function<void()> settle)
{
    // The application object is the receiver, so the queued call still runs when the QProcess is
    // gone by then.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(settle), Qt::QueuedConnection);
}

} // namespace

ChildProcess::ChildProcess(ProcessLaunch launch) : m_launch(std::move(launch))
{
}

ChildProcess::~ChildProcess()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    // Waiting here would block the event loop; the killed child is reaped
    // when its end arrives, and deletes its QProcess then.
    QProcess *orphan = m_process.release();
    // Must come before this object goes away, since the output handlers write to m_output through
    // `this`.
    QObject::disconnect(orphan, nullptr, nullptr, nullptr);
    QObject::connect(orphan, &QProcess::finished, orphan, &QObject::deleteLater);
    // A child still starting may fail to start; finished() never comes then, so the QProcess has
    // to be deleted here.
    QObject::connect(orphan, &QProcess::errorOccurred, orphan, [orphan](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            orphan->deleteLater();
    });
    orphan->kill();
}

void ChildProcess::connectSignals()
{
    QProcess *process = m_process.get();
    // The copies settle the same completions as the members and let a queued lambda run after the
    // ChildProcess is destroyed.
    const auto started = m_started;
    const auto exited = m_exited;
    QObject::connect(process, &QProcess::started, process,
                     [started] { afterSignal([started] { started.resolve(); }); });
    QObject::connect(process, &QProcess::errorOccurred, process, [started, exited](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a crash or a broken pipe still ends in finished()
        // Both are settled because finished() does not follow a failed start; a waiter on exited()
        // would otherwise never resume.
        afterSignal([started, exited] {
            started.fail(std::make_exception_ptr(ProcessFailure(ProcessFailure::Kind::failedToStart, true)));
            exited.resolve(ProcessExit{-1, true});
        });
    });
    const bool keep = m_launch.keepStandardOutput;
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [this, process, keep] {
        // Read even when the output is not kept, so that it does not pile up in the QProcess
        // buffer. Standard error is drained for the same reason.
        const QByteArray received = process->readAllStandardOutput();
        if (keep)
            m_output += received;
    });
    QObject::connect(process, &QProcess::readyReadStandardError, process,
                     [process] { process->readAllStandardError(); });
    QObject::connect(process, &QProcess::finished, process,
                     [this, process, exited, keep](int exitCode, QProcess::ExitStatus status) {
                         // Takes the last buffered bytes before the exit is queued, so whoever
                         // resumes from exited() finds m_output complete.
                         const QByteArray rest = process->readAllStandardOutput();
                         if (keep)
                             m_output += rest;
                         const ProcessExit exit{exitCode, status == QProcess::CrashExit};
                         afterSignal([exited, exit] { exited.resolve(exit); });
                     });
}

QCoro::Task<void> ChildProcess::start()
{
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(m_launch.program);
    m_process->setArguments(m_launch.arguments);
    m_process->setProcessEnvironment(m_launch.environment);
    // Prepared before the launch and confirmed once the child runs. Standard input is written only
    // after that, so a child whose tie is not confirmed is killed without receiving it.
    if (!m_launch.outlivesClient)
        platform::tieToClient(*m_process);
    connectSignals();
    m_process->start(QIODevice::ReadWrite);
    const auto started = m_started;
    co_await started.wait();
    if (!m_launch.outlivesClient && !platform::confirmTiedToClient(*m_process)) {
        // A child that could outlive the client is not started at all.
        m_process->kill();
        throw ProcessFailure(ProcessFailure::Kind::failedToStart, false);
    }
    m_process->write(m_launch.standardInput);
    // Takes effect once the queued bytes are written; a child that reads its input to the end
    // would otherwise keep waiting.
    m_process->closeWriteChannel();
}

QCoro::Task<ProcessExit> ChildProcess::exited() const
{
    return m_exited.wait();
}

// False means only that no end was seen within the limit. Before start() there is nothing to kill,
// and the wait simply runs out.
QCoro::Task<bool> ChildProcess::kill(Clock &clock, Milliseconds confirmLimit)
{
    if (m_exited.isSettled())
        co_return true;
    if (m_process)
        m_process->kill();
    const bool ended = co_await waitForEnd(clock, confirmLimit);
    co_return ended;
}

void ChildProcess::killNow()
{
    if (m_process && !m_exited.isSettled())
        m_process->kill();
}

// The child may take its time or ignore the request, so a caller that gets false can go on to
// kill().
QCoro::Task<bool> ChildProcess::askToEnd(Clock &clock, Milliseconds confirmLimit)
{
    if (m_exited.isSettled())
        co_return true;
    if (m_process)
        platform::askToEnd(*m_process);
    const bool ended = co_await waitForEnd(clock, confirmLimit);
    co_return ended;
}

QCoro::Task<bool> ChildProcess::waitForEnd(Clock &clock, Milliseconds limit)
{
    // The completion is a parameter, not a capture: parameters are copied into the coroutine
    // frame, while captures would vanish with the temporary lambda at the end of this statement.
    auto ended = [](Completion<ProcessExit> exited) -> QCoro::Task<bool> {
        co_await exited.wait();
        co_return true;
    }(m_exited);
    try {
        // The timeout arrives as the runtime_error made here and becomes false below, so its text
        // does not reach the caller.
        const bool confirmed = co_await withTimeout(clock, limit, std::move(ended), [] {
            return std::make_exception_ptr(std::runtime_error("the killed process was not seen ending"));
        });
        co_return confirmed;
    } catch (const std::runtime_error &) {
        co_return false;
    }
}

QByteArray ChildProcess::takeStandardOutput()
{
    // Empties the buffer, so a second call returns only what arrived since the first.
    return std::exchange(m_output, {});
}

qint64 ChildProcess::processId() const
{
    return m_process ? m_process->processId() : 0;
}

} // namespace tavrin

/*
 * Runs a child process as a race between its own end, a time limit and cancellation, all reported
 * through one completion. A detached task watches the child, sharing ownership of it, while
 * runProcess waits for the outcome and then either collects the output or kills the child and
 * throws.
 */
#include "process_runner.h"
#include "detached.h"

#include <optional>

namespace tavrin {

namespace {

using Stop = std::optional<ProcessFailure::Kind>; // none: the child ended by itself

QCoro::Task<void> watchToEnd(std::shared_ptr<ChildProcess> child, Completion<Stop> decided)
{
    co_await child->start();
    co_await child->exited();
    decided.resolve(Stop{});
}

} // namespace

QCoro::Task<ProcessOutput> runProcess(Clock &clock, ProcessLaunch launch, Milliseconds limit,
                                      std::shared_ptr<Cancellation> cancellation)
{
    auto child = std::make_shared<ChildProcess>(std::move(launch));
    Completion<Stop> decided;
    Subscription timer = clock.singleShot(limit, [decided] { decided.resolve(ProcessFailure::Kind::timedOut); });
    Subscription cancelled;
    if (cancellation)
        cancelled = cancellation->onCancel([decided] { decided.resolve(ProcessFailure::Kind::cancelled); });
    // An exception from starting or watching the child goes into the same completion, so the wait
    // below ends then too.
    runDetached(watchToEnd(child, decided), [decided](std::exception_ptr failure) { decided.fail(failure); });

    const Stop stop = co_await decided.wait();
    timer.release();
    cancelled.release();
    if (stop) {
        const bool confirmed = co_await child->kill(clock, killConfirmLimit);
        throw ProcessFailure(*stop, confirmed);
    }
    const ProcessExit exit = co_await child->exited();
    co_return ProcessOutput{exit.exitCode, exit.crashed, child->takeStandardOutput()};
}

} // namespace tavrin

#pragma once

#include "cancellation.h"
#include "child_process.h"
#include "clock.h"

#include <QCoroTask>

#include <memory>

namespace tavrin {

// A run that ended by itself: exit code and everything written to standard
// output.
struct ProcessOutput {
    int exitCode = 0;
    bool crashed = false;
    QByteArray standardOutput;
};

// How long a killed child may take to be seen ending.
inline constexpr Milliseconds killConfirmLimit{2000};

// Runs `launch` to its end within `limit` on `clock`, including the start.
// Past the limit, or on `cancellation`, the child is killed and its end
// awaited before ProcessFailure(timedOut or cancelled) is thrown; a child
// that cannot start throws ProcessFailure(failedToStart).
QCoro::Task<ProcessOutput> runProcess(Clock &clock, ProcessLaunch launch, Milliseconds limit,
                                      std::shared_ptr<Cancellation> cancellation = {});

} // namespace tavrin

#pragma once

#include "run_task.h"

#include "manual_clock.h"
#include <model/failures/core_failure.h>

#include <QTest>

#include <functional>

namespace tavrin::test {

// Whether the ordinary stop of a core is already the kill, as it is on
// Windows (platform/ordinary_stop.h): no core can ignore it there, so a core
// scripted to ignore the stop ends at once.
inline constexpr bool ordinaryStopKills =
#ifdef Q_OS_WIN
    true;
#else
    false;
#endif

// The message of the CoreFailure `task` ends with, or "<no failure>".
template<typename T>
QString failureOf(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    try {
        runTask(std::move(task), limit);
    } catch (const CoreFailure &failure) {
        return failure.message;
    }
    return QStringLiteral("<no failure>");
}

// A driver call started on the event loop and left to run while a test
// moves virtual time or pulls the rug.
template<typename T>
struct Running : Started<T> {
    Running(QCoro::Task<T> task) : Started<T>(std::move(task)) {}
    // The message of the CoreFailure the call ended with, or "<no failure>".
    QString failure() { return failureOf(this->done.wait()); }
};

// Advances `clock` by `step` at a time, letting real I/O run in between,
// until `until` holds or `limit` of virtual time has passed; answers the
// virtual time advanced.
inline Milliseconds advanceUntil(ManualClock &clock, const std::function<bool()> &until, Milliseconds step,
                                 Milliseconds limit)
{
    Milliseconds advanced{0};
    while (!until() && advanced < limit) {
        QTest::qWait(15);
        if (until())
            break;
        clock.advance(step);
        advanced += step;
    }
    return advanced;
}

} // namespace tavrin::test

#pragma once

#include <QtGlobal>

namespace tavrin::test {

// Whether the process `pid` still runs (a zombie on Linux counts as ended).
bool processAlive(qint64 pid);

// Whether the process `pid` is gone for good: ended and, on Linux, also
// reaped by its parent (no zombie left below /proc). Windows keeps no
// zombies, so there it is only the end.
bool processGone(qint64 pid);

// Ends the process `pid` at once, as a crash or the task manager would: no
// handler of its own runs.
void killProcess(qint64 pid);

} // namespace tavrin::test

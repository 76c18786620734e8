#pragma once

#include <QtGlobal>

namespace tavrin::test {

// Whether the process `pid` still runs (a zombie on Linux counts as ended).
bool processAlive(qint64 pid);

// Ends the process `pid` at once, as a crash or the task manager would: no
// handler of its own runs.
void killProcess(qint64 pid);

} // namespace tavrin::test

#pragma once

#include <QProcess>

namespace tavrin::platform {

// Makes a child die with the client, even when the client is killed or
// crashes: the parent-death signal on Linux, a kill-on-close job object on
// Windows. Call before QProcess::start.
void tieToClient(QProcess &process);

// After the start: whether the running child is tied. On Windows a system
// that refused the job at creation gets the child assigned here; a child
// that cannot be tied must be killed by the caller.
bool confirmTiedToClient(QProcess &process);

} // namespace tavrin::platform

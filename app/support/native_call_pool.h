#pragma once

#include <QThreadPool>

namespace tavrin {

// The threads for native calls that may hang inside the system (the network
// stack, WinINet). Kept apart from the shared worker pool so that stuck
// calls never hold back the durable file writes or other workers. Callers
// always race these calls against a time limit.
QThreadPool &nativeCallPool();

} // namespace tavrin

#pragma once

namespace tavrin::test {

// Makes SIGTERM end the running event loop with exit code 0, so that a core
// stopped the ordinary way quits cleanly (and records its exit) instead of
// dying in the signal handler.
void quitOnTerminate();

// Makes SIGTERM do nothing: only SIGKILL ends the process.
void ignoreTerminate();

} // namespace tavrin::test

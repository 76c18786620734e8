/*
 * Sends the stop request and returns without waiting for the exit.
 */
#include "ordinary_stop.h"

namespace tavrin::platform {

void askToEnd(QProcess &process)
{
#ifdef Q_OS_WIN
    process.kill();
#else
    process.terminate();
#endif
}

} // namespace tavrin::platform

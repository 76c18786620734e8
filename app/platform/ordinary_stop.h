#pragma once

#include <QProcess>

namespace tavrin::platform {

// The ordinary stop of a child, before any forced one. On POSIX it is
// SIGTERM, which lets the core close its listeners. The core is a console
// program on Windows: it has no window to receive the close message that
// QProcess::terminate posts, so every stop would sit out the whole grace
// period; there the ordinary stop ends the process at once (it keeps no
// state that a gentler end would save).
void askToEnd(QProcess &process);

} // namespace tavrin::platform

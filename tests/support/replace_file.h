#pragma once

namespace tavrin::test {

// Renames `from` to `to`, replacing a file already at `to` in one step, as
// POSIX rename does; Windows' own rename refuses an existing target. On
// Windows a reader holding the old file delays the replacement by up to a
// second. False when it could not be done.
bool replaceFile(const char *from, const char *to);

} // namespace tavrin::test

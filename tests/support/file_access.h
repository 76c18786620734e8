#pragma once

#include <QString>

namespace tavrin::test {

// Who may open `path`, as text a comparison shows whole: the POSIX mode in
// octal ("0700"), or on Windows the access list ("protected: allow S-1-5-...
// 001f01ff inherited" for each entry; "unprotected" when the list takes the
// parent's entries too).
QString accessOf(const QString &path);

// What accessOf gives for a file or directory private to the current user.
QString privateAccess(bool directory);

// Opens `path` to everyone, as an earlier version or another program might
// have left it: mode 0755 or 0644, or on Windows an entry for everyone and
// the parent's entries taken in. False on failure.
bool openToEveryone(const QString &path, bool directory);

// Whether what is put on a file stays there once its handles close. Not
// under Wine 8, which keeps only the Unix mode and makes an access list up
// from it on each read.
bool accessIsKept();

#ifdef Q_OS_WIN
// The access list of the security descriptor `descriptor`, as accessOf
// shows it.
QString accessText(void *descriptor);
#endif

} // namespace tavrin::test

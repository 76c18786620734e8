#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tavrin::platform {

// The file `parts` below the Windows directory: the value of SystemRoot, or
// C:\Windows when it is unset. Joined with the separator of the running
// system, so that a POSIX stand-in tree gives a real POSIX path; there,
// without SystemRoot, there is no such file and the result is empty.
QString belowSystemRoot(const QProcessEnvironment &environment, const QStringList &parts);

// The file `parts` below the system directory (System32). On Windows the
// system says where that is, whatever the environment holds, so that an
// elevated process never runs a program another process of the same user
// placed. The POSIX stand-in takes System32 below SystemRoot, which tests
// point at stand-in tools; without it the result is empty.
QString belowSystemDirectory(const QProcessEnvironment &environment, const QStringList &parts);

} // namespace tavrin::platform

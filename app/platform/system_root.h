#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tavrin::platform {

// The file `parts` below the system directory (System32). On Windows the
// system says where that is, whatever the environment holds, so that a
// process with an administrator's rights never runs a program another
// process of the same user placed. The POSIX stand-in takes System32 below
// `environment`'s SystemRoot, which tests point at stand-in tools, joined
// with "/"; without SystemRoot there is no such file and the result is
// empty.
QString belowSystemDirectory(const QProcessEnvironment &environment, const QStringList &parts);

} // namespace tavrin::platform

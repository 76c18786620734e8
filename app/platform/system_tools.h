#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tavrin::platform {

// Where the client finds the system's own programs (reg.exe, PowerShell)
// and what it starts them with. The product takes system(); tests name a
// directory of stand-in programs instead, which no shipped build can be
// made to do from outside.
struct SystemTools {
    // The system directory (System32). Empty when none is known: then no
    // program is found below it.
    QString directory;
    // What the programs are started with.
    QProcessEnvironment environment;

    // The system's own directory, with `environment`. On Windows the system
    // says where that is, whatever the environment holds, so that a process
    // with an administrator's rights never runs a program another process of
    // the same user placed. The POSIX stand-in takes System32 below
    // `environment`'s SystemRoot, which the demo and the tests of whole
    // clients point at stand-in tools; without SystemRoot it is empty.
    static SystemTools system(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    // The file `parts` below the directory, written with this system's
    // separators; empty when the directory is.
    QString below(const QStringList &parts) const;
};

} // namespace tavrin::platform

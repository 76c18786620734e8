#pragma once

#include <QFile>
#include <QString>

namespace tavrin::test {

// Puts the program `source` at `path`, where the code under test looks for
// a system tool. A link where links are files a process can start; on
// Windows a copy, since a link there is a shell shortcut. Fails the test
// program when the program cannot be placed.
inline void placeProgram(const QString &source, const QString &path)
{
#ifdef Q_OS_WIN
    const bool placed = QFile::copy(source, path);
#else
    const bool placed = QFile::link(source, path);
#endif
    if (!placed)
        qFatal("cannot place %s at %s", qPrintable(source), qPrintable(path));
}

} // namespace tavrin::test
